/*
 * Lists the four translation profiles in the order they run: the main executable, then three
 * overlays. Each entry gives the profile's name, its recompiler configuration, the disc file it
 * reads under the installed game folder, its function map, and where its output goes under the
 * generated folder. generateCode takes the configuration and map against the release folder, and
 * the disc file and output against the player base.
 */
#include "setup/translate/codegen.h"
#include "setup/layout/data_folder.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

fs::path installed(const char* file) { return DataFolder::installedGameFolder() / file; }
fs::path generated(const char* folder) { return DataFolder::generatedFolder() / folder; }

}  // namespace

const std::array<TranslationProfile, 4> translationProfiles = {{
    {"main", "recomp/verdax/verdax.toml", installed("SLES_000.01"), "recomp/verdax/ghidra_functions.code.csv",
     generated("output")},
    {"ovl00", "recomp/verdax/overlays/ovl00/ovl00.toml", installed("ZID_00.IRU"),
     "recomp/verdax/overlays/ovl00/ghidra_functions.code.csv", generated("overlays/ovl00/output")},
    {"ovl01", "recomp/verdax/overlays/ovl01/ovl01.toml", installed("OVL_01.BIN"),
     "recomp/verdax/overlays/ovl01/ghidra_functions.code.csv", generated("overlays/ovl01/output")},
    {"ovl02", "recomp/verdax/overlays/ovl02/ovl02.toml", installed("OVL_02.BIN"),
     "recomp/verdax/overlays/ovl02/ghidra_functions.code.csv", generated("overlays/ovl02/output")},
}};

}  // namespace verdax::setup
