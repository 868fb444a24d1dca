// The loaded-module walk on ELF systems: the dynamic loader already knows every shared object mapped
// into the process, in load order, so the list is read from it instead of from import tables.
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "setup/cache/producer_dependencies.h"

namespace kelvane {

namespace {

struct Walk {
    const void* vdsoHeaders = nullptr;
    bool sawProgram = false;
    bool badPath = false;
    std::set<std::string> visited;
    std::vector<std::filesystem::path> modules;
};

int visit(dl_phdr_info* info, std::size_t, void* data) {
    auto& walk = *static_cast<Walk*>(data);
    // The loader reports the program itself first, under an empty name.
    if (!walk.sawProgram) {
        walk.sawProgram = true;
        return 0;
    }
    // The kernel's virtual object has no file behind it.
    if (walk.vdsoHeaders && info->dlpi_phdr == walk.vdsoHeaders) return 0;
    const char* name = info->dlpi_name;
    std::size_t length = name ? std::strlen(name) : 0;
    if (length == 0 || length > 32767) {
        walk.badPath = true;
        return 1;
    }
    if (walk.visited.insert(name).second) walk.modules.emplace_back(name);
    return 0;
}

}  // namespace

std::vector<std::filesystem::path> producerDependencies() {
    Walk walk;
    if (unsigned long ehdr = getauxval(AT_SYSINFO_EHDR)) {
        const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(ehdr);
        walk.vdsoHeaders = reinterpret_cast<const char*>(header) + header->e_phoff;
    }
    dl_iterate_phdr(visit, &walk);
    if (!walk.sawProgram) throw std::runtime_error("Cannot inspect producer image");
    if (walk.badPath) throw std::runtime_error("Unknown producer module path");
    return walk.modules;
}

}  // namespace kelvane
