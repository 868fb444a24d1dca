// Writes the generated IOP module files of the demo disc's modules, as the lift step would, so that the tests
// compile them against the stand-in runtime header and run them.
//
//   generate_demo_modules MODULES_DIR OUTPUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ioplift/iop_modules.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_demo_modules MODULES_DIR OUTPUT_DIR\n");
        return 1;
    }
    std::map<std::string, std::string> outputs;
    std::string error;
    if (!verdax::ioplift::generateIopModules(argv[1], outputs, error)) {
        std::fprintf(stderr, "generate_demo_modules: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path output = argv[2];
    std::filesystem::create_directories(output);
    for (const auto& [name, text] : outputs) {
        std::ofstream out(output / name, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "generate_demo_modules: cannot write %s\n", (output / name).c_str());
            return 1;
        }
    }
    return 0;
}
