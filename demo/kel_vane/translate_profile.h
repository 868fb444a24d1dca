#pragma once

#include <string>

#include "demo/kel_vane/progress.h"

namespace verdax::demo::kelvane {

// Exit codes of a translation.
enum ExitCode : int {
    kSuccess = 0,
    kUsage = 2,         // the command line is not one kel_vane takes
    kBadConfig = 3,     // the configuration or the function map cannot be used
    kBadInput = 4,      // the input file is not what the function map describes
    kUntranslated = 5,  // a function holds code the translator cannot translate
    kWriteFailed = 6,   // an output file could not be written
};

// Translates the profile the configuration names, reporting progress; answers an exit code, with the message in
// error when it is not kSuccess.
int translateProfile(const std::string& configPath, Progress& progress, std::string& error);

}  // namespace verdax::demo::kelvane
