#pragma once

// The demo game's microcode as it sits in micro memory: the images the game builds for its scenes
// (opening, battle, the town of Quellmark, and the VU0 helpers), the functions the port lifts from them,
// and the whole images under which the game runs each function. The disc generator places the uploads
// into "SLES_000.01" and "ZID_00.IRU" and derives the port's VU tables from this description.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace verdax::demo::vu {

enum class VuFile { Executable, Overlay };  // "SLES_000.01" or "ZID_00.IRU"

// One upload into micro memory.
struct Packet {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

// One complete micro memory. Its last pair holds a tag the game writes with the code; the tag is chosen
// so that the image's hash begins with `prefix`, the digits the port's function labels carry.
struct DemoImage {
    std::string name;
    bool vu0 = false;
    VuFile file = VuFile::Executable;
    std::string prefix;
    uint64_t tagHint = 0;  // where the search for the tag starts; a found tag is kept here in the source
    std::vector<Packet> packets;
    uint64_t tag = 0;  // filled in by vuDemo()
};

// One lifted function: its image, its entry and last pair, and the uploads that supply its pairs.
struct DemoSegment {
    std::string label;
    std::string image;
    uint32_t entry = 0;
    uint32_t last = 0;
    bool ownImage = false;            // the port keeps its bytes in an image of their own ("_" + entry in the key)
    std::vector<std::size_t> pieces;  // indices into the image's packets
};

struct VuDemo {
    std::vector<DemoImage> images;
    std::vector<DemoSegment> vu1;    // in the order of the port's segment table
    std::vector<DemoSegment> flush;  // the two flush rows, in the image of the battle mesh pass
    std::vector<DemoSegment> vu0;    // in the order of the port's VU0 table

    const DemoImage& image(const std::string& name) const;
};

// Built once; the tags are searched on first use.
const VuDemo& vuDemo();

constexpr std::size_t kVu1ImageSize = 16384, kVu0ImageSize = 4096;

// The complete micro memory: zero bytes, the packets in order, the tag in the last pair.
std::vector<uint8_t> completeImage(const DemoImage& image);
// The image's hash as 16 lower-case hexadecimal digits.
std::string imageKey(const DemoImage& image);
// The key of a row of the port's range tables.
std::string rowKey(const VuDemo& demo, const DemoSegment& segment);

// A whole micro memory under which the game runs a function starting at pc.
struct Observation {
    std::string label;
    uint32_t pc = 0;
    std::vector<uint8_t> image;
};
std::vector<Observation> observations(const VuDemo& demo);

// The tag that gives the image (with zero in its tag pair) a hash beginning with prefix; the search starts
// at hint. Exposed for the generator's report of a changed tag.
uint64_t searchTag(const std::vector<uint8_t>& image, const std::string& prefix, uint64_t hint);

}  // namespace verdax::demo::vu
