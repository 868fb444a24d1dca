#include "setup/translate/codegen.h"

namespace verdax::setup {

const std::array<TranslationProfile, 4> translationProfiles = {{
    {"main", "recomp/verdax/verdax.toml", "game/verdax/SLES_000.01", "recomp/verdax/ghidra_functions.code.csv",
     "recomp/verdax/output"},
    {"ovl00", "recomp/verdax/overlays/ovl00/ovl00.toml", "game/verdax/ZID_00.IRU",
     "recomp/verdax/overlays/ovl00/ghidra_functions.code.csv", "recomp/verdax/overlays/ovl00/output"},
    {"ovl01", "recomp/verdax/overlays/ovl01/ovl01.toml", "game/verdax/OVL_01.BIN",
     "recomp/verdax/overlays/ovl01/ghidra_functions.code.csv", "recomp/verdax/overlays/ovl01/output"},
    {"ovl02", "recomp/verdax/overlays/ovl02/ovl02.toml", "game/verdax/OVL_02.BIN",
     "recomp/verdax/overlays/ovl02/ghidra_functions.code.csv", "recomp/verdax/overlays/ovl02/output"},
}};

}  // namespace verdax::setup
