// The translate tests' stand-in for the recompiler (tests/translate/translate_fixture.h), a compiled program so
// that it runs on both systems. It keeps the recompiler's contract: it lists its identity, reads the rewritten
// configuration, prints progress lines, writes its output and exits. What it does for a profile is chosen per
// test by a file "behaviour/<profile>" in its working folder (the release): "exit N" (fails with code N after a
// message), "hang" (starts a sleeping child of its own, publishes its process id in "hang.pid", reports analysis
// 1/4, then waits for the child), "change-input" (changes a byte of its game file while it runs), "empty"
// (writes nothing). Every translation appends its profile and arguments to "calls.log".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/helper_process.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The text between the quotes of the line `key = "..."`, as it stands.
std::string value(const std::string& config, const std::string& key) {
    const std::string start = key + " = \"";
    for (std::size_t at = 0; at < config.size();) {
        std::size_t end = config.find('\n', at);
        if (end == std::string::npos) end = config.size();
        const std::string text = config.substr(at, end - at);
        if (text.rfind(start, 0) == 0 && text.size() > start.size() && text.back() == '"')
            return text.substr(start.size(), text.size() - start.size() - 1);
        at = end + 1;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    verdax::testing::sleepIfAsked(argc, argv);
    const fs::path here = verdax::testing::helperSelf().parent_path();
    if (argc == 2 && std::string(argv[1]) == "--producer-dependencies") {
        if (fs::exists(here / "no-listing")) {
            line("no identity here");
            return 0;
        }
        line("fake recompiler 1");
        line("KELVANE_PRODUCER_DEPS 1");
        line("\"" + (here / "fake.tables").generic_string() + "\"");
        return 0;
    }
    if (argc < 2) return 2;
    const std::string config = readAll(argv[1]);
    const std::string name = value(config, "name"), input = value(config, "input"), out = value(config, "output");
    std::string call = name;
    for (int i = 1; i < argc; ++i) call += std::string(" ") + argv[i];
    std::ofstream("calls.log", std::ios::app | std::ios::binary) << call << "\n";
    line(R"([setup-timing] {"stage":"config","event":"begin"})");

    const std::string behaviour = readAll(fs::path("behaviour") / name);
    if (behaviour.rfind("exit", 0) == 0) {
        line("cannot translate " + name);
        return std::atoi(behaviour.c_str() + 4);
    }
    if (behaviour == "hang") {
        // A child of its own, its id published, then the analysis under way while it waits for the child.
        const bool ran = verdax::testing::runSleepingChild(
            "hang.pid", [] { line(R"([setup-timing] {"stage":"analysis","event":"progress","done":1,"total":4})"); });
        return ran ? 0 : 9;
    }
    if (behaviour == "change-input") std::ofstream(input, std::ios::app | std::ios::binary) << "x";
    if (behaviour == "empty") return 0;

    line(R"([setup-timing] {"stage":"analysis","event":"progress","done":2,"total":4})");
    line(R"([setup-timing] {"stage":"analysis","event":"end","done":4,"total":4})");
    fs::create_directories(out + "src");
    // The output depends on the input's bytes (FNV-1a of them), as a translation does.
    std::uint64_t digest = 1469598103934665603u;
    for (unsigned char byte : readAll(input)) digest = (digest ^ byte) * 1099511628211u;
    std::ofstream(out + "src/" + name + ".cpp", std::ios::binary) << "// " << digest << "\n";
    std::ofstream(out + "config.seen", std::ios::binary) << config;
    line(R"([setup-timing] {"stage":"output","event":"progress","done":1,"total":1})");
    return 0;
}
