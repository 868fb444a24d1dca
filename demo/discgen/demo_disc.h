#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/discgen/iso_writer.h"

namespace verdax::demo {

// One disc of the demo: what the generator writes as an image and describes in release data.
struct DemoDisc {
    std::string folder;  // folder word; also the image's and the table's file name stem
    std::string title;
    std::string volumeId;
    std::vector<IsoEntry> files;  // in the order of the release's file table
};

// The two supported discs (expansion first), each a few MiB of synthetic content.
std::vector<DemoDisc> demoDiscs();

// The expansion disc's file names with about `totalMiB` MiB of content, for install benchmarks.
DemoDisc largeDemoDisc(std::uint64_t totalMiB);

}  // namespace verdax::demo
