#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace verdax::testing {

// What the demo game leaves in the player data folder once it ran: a report in which every check holds
// and that names its four parts and its conformance part, a PNG picture and a WAV sound.
inline void expectGameOutputHolds(const std::filesystem::path& data) {
    const std::filesystem::path output = data / "demo-output";
    const std::string text = readFile(output / "report.txt");
    EXPECT_NE(text.find("\nevery check holds\n"), std::string::npos) << text;
    for (const char* part :
         {"translated functions per profile", "VU segments run", "IOP modules started", "sound frames rendered",
          "conformance: ", "VU1 lifted functions", "VU0 lifted functions", "IOP module functions"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(readFile(output / "frame.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(readFile(output / "sound.wav").substr(0, 4), "RIFF");
}

}  // namespace verdax::testing
