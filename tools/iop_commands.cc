// irx-load: loads an IOP module into a fresh IOP memory and reports where and how it landed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plx/iop/module_loader.h"
#include "tools/tool_command.h"

namespace verdax::tool {

namespace {

int irxLoad(const std::vector<std::string>& args) {
    // The dump form needs exactly four arguments with --dump third; any count other than two,
    // outside that form, is a usage error.
    const bool dump = args.size() == 4 && args[2] == "--dump";
    if (args.size() != 2 && !dump) return usageError("irx-load");
    std::string file;
    if (!readFileArgument(args[0], file)) {
        std::fprintf(stderr, "irx-load: cannot read %s\n", args[0].c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    char* end = nullptr;
    // Base 0 lets strtoull read decimal, 0x hex, and a leading 0 as octal, so 010 reads as 8.
    const unsigned long long address = std::strtoull(args[1].c_str(), &end, 0);
    // The empty check is needed because strtoull leaves end at the start of an empty string, where
    // it finds the terminating null. A minus sign wraps to a huge value and fails the 32-bit
    // bound.
    if (args[1].empty() || *end != '\0' || address > 0xFFFFFFFFull) {
        std::fprintf(stderr, "irx-load: ADDRESS must be a 32-bit number (decimal or 0x hex), not '%s'\n",
                     args[1].c_str());
        return 1;
    }

    plx::iop::detail::IopMemory memory;
    const plx::iop::detail::LoadResult r =
        plx::iop::detail::IopModuleLoader::load(bytes, memory, static_cast<std::uint32_t>(address));
    // The status line is printed even when loading fails.
    std::printf("status=%u base=0x%x size=0x%x entry=0x%x gp=0x%x next=0x%x relocated=%d\n",
                static_cast<unsigned>(r.status), r.base, r.size, r.entry, r.gp, r.nextLoadAddress, r.relocated ? 1 : 0);
    if (r.status != plx::iop::detail::LoadStatus::Loaded) {
        std::fprintf(stderr, "irx-load: %s was not loaded (status %u)\n", args[0].c_str(),
                     static_cast<unsigned>(r.status));
        return 1;
    }
    if (dump) {
        std::vector<std::uint8_t> image(r.size);
        // The dumped image is the r.size bytes of IOP RAM starting at r.base.
        if (!memory.readRam(r.base, image.data(), r.size)) {
            std::fprintf(stderr, "irx-load: the image of %s passes the end of IOP RAM\n", args[0].c_str());
            return 1;
        }
        std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out.close();
        // close flushes the file, so checking the stream afterwards also catches failed writes.
        if (!out) {
            std::fprintf(stderr, "irx-load: cannot write %s\n", args[3].c_str());
            return 1;
        }
    }
    return 0;
}

const ToolRegistration kIrxLoad({"irx-load", "FILE ADDRESS [--dump OUT]  load an IOP module into a fresh IOP memory",
                                 irxLoad});

}  // namespace

}  // namespace verdax::tool
