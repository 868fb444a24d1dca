// Images made to hurt the reader: directories that claim more than any disc holds, and paths that name
// no file at all. The reader must refuse them quickly instead of allocating, reading or waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>

#include "setup/disc/iso_image.h"
#include "tests/iso/iso_fixture.h"

namespace verdax::setup {
namespace {

using namespace verdax::testing;

inline void putBe32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + 3 - i] = char(value >> (8 * i));
}

// Offset of the root directory's record named `name` (as the image stores it, version included).
std::size_t rootEntry(const std::string& image, const std::string& name) {
    const std::size_t start = std::size_t(le32At(image, rootRecordOffset + 2)) * 2048;
    const std::size_t end = start + le32At(image, rootRecordOffset + 10);
    for (std::size_t at = start; at < end && image[at] != 0; at += std::uint8_t(image[at]))
        if (image.compare(at + 33, std::size_t(std::uint8_t(image[at + 32])), name) == 0) return at;
    ADD_FAILURE() << name << " is not in the root";
    return 0;
}

// Points the directory record at `record` (or the root's, in the volume descriptor) to an extent of
// zeros at `sector` that claims `length` bytes, and makes the image reach that far without writing
// it: the file stays sparse.
void claim(std::string& image, std::size_t record, std::uint32_t sector, std::uint32_t length) {
    putLe32(image, record + 2, sector);
    putBe32(image, record + 6, sector);
    putLe32(image, record + 10, length);
    putBe32(image, record + 14, length);
}

struct Claims {
    const char* name;
    std::vector<std::uint32_t> subdirectories;  // what each of D1, D2 ... claims; 0: left as made
    std::uint32_t root;                         // 0: left as made
    const char* error;                          // empty: the image opens
};

constexpr std::uint32_t kMiB = 1u << 20;

const Claims claims[] = {
    {"one_directory_at_the_bound", {16 * kMiB}, 0, ""},
    {"one_directory_a_byte_above_the_bound", {16 * kMiB + 1}, 0, "corrupt directory record"},
    {"root_claiming_a_gigabyte", {}, 1024 * kMiB, "corrupt directory record"},
    {"three_directories_at_the_bound", {16 * kMiB, 16 * kMiB, 16 * kMiB}, 0, ""},
    {"four_directories_at_the_bound",
     {16 * kMiB, 16 * kMiB, 16 * kMiB, 16 * kMiB},
     0,
     "directory tree too large (corrupt image?)"},
};

void PrintTo(const Claims& claims, std::ostream* out) { *out << claims.name; }

class HugeDirectory : public ::testing::TestWithParam<Claims> {};

TEST_P(HugeDirectory, IsRefusedBeforeItIsRead) {
    const Claims& c = GetParam();
    TempFolder dir;
    std::map<std::string, std::string> files = {{"X.BIN", "hello"}};
    for (std::size_t i = 0; i < 4; ++i) files["D" + std::to_string(i + 1) + "/"] = "";
    const fs::path image = dir.path() / "hostile.iso";
    ASSERT_TRUE(makeIso(image, dir.path() / "src", files));
    std::string bytes = readFile(image);

    // Every claimed extent gets a zero region of its own past the image's end.
    std::uint64_t next = (bytes.size() + 2047) / 2048;
    auto place = [&](std::size_t record, std::uint32_t length) {
        claim(bytes, record, std::uint32_t(next), length);
        next += (std::uint64_t(length) + 2047) / 2048;
    };
    for (std::size_t i = 0; i < c.subdirectories.size(); ++i)
        place(rootEntry(bytes, "D" + std::to_string(i + 1)), c.subdirectories[i]);
    if (c.root) place(rootRecordOffset, c.root);
    writeFile(image, bytes);
    fs::resize_file(image, next * 2048);

    IsoImage iso;
    std::string error;
    if (*c.error) {
        EXPECT_FALSE(iso.open(image, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(iso.files.empty());
    } else {
        ASSERT_TRUE(iso.open(image, error)) << error;
        ASSERT_EQ(iso.files.size(), 1u);
        EXPECT_EQ(iso.files[0].path, "X.BIN");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HugeDirectory, ::testing::ValuesIn(claims),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IsoImageOpen, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
    TempFolder dir;
    const fs::path sound = dir.path() / "sound.iso";
    ASSERT_TRUE(makeIso(sound, dir.path() / "src", {{"X.BIN", "hello"}}));
    fs::create_symlink(sound, dir.path() / "link.iso");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.iso").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "fifo.iso", dir.path() / "fifo-link.iso");

    const struct {
        fs::path path;
        bool opens;
    } cases[] = {
        {dir.path() / "fifo.iso", false},
        {dir.path() / "fifo-link.iso", false},
        {"/dev/zero", false},
        {"/dev/null", false},
        {dir.path() / "src", false},
        {dir.path() / "link.iso", true},
    };
    for (const auto& c : cases) {
        // A reader blocked in the open of a pipe is set free by a writer: the test then fails on the
        // message instead of hanging.
        std::promise<void> returned;
        std::future<void> done = returned.get_future();
        std::thread rescuer([&] {
            for (auto wait = std::chrono::seconds(60); done.wait_for(wait) == std::future_status::timeout;
                 wait = std::chrono::seconds(1)) {
                const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
            }
        });
        IsoImage iso;
        std::string error;
        const bool opened = iso.open(c.path, error);
        returned.set_value();
        rescuer.join();
        EXPECT_EQ(opened, c.opens) << c.path;
        if (!c.opens) {
            EXPECT_EQ(error, c.path.string() + " is not a regular file");
        }
    }
}

}  // namespace
}  // namespace verdax::setup
