/*
 * Writes the timing lines of Progress. begin records the stage and start time that step and end
 * reuse, so begin must come before them in each stage.
 */
#include "demo/kel_vane/progress.h"

#include <cstdio>

namespace verdax::demo::kelvane {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void Progress::line(const std::string& fields) {
    // stage comes first, then the caller's fields, then profile and run only when they are
    // non-empty.
    std::string text = "[setup-timing] {\"stage\":" + jsonString(stage_) + "," + fields;
    if (!profile_.empty()) text += ",\"profile\":" + jsonString(profile_);
    if (!run_.empty()) text += ",\"run\":" + jsonString(run_);
    text += "}\n";
    // The setup program follows the output as it grows: every line goes out whole and at once.
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void Progress::begin(const char* stage) {
    stage_ = stage;
    started_ = std::chrono::steady_clock::now();
    line("\"event\":\"begin\"");
}

void Progress::step(uint64_t done, uint64_t total) {
    line("\"event\":\"progress\",\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total));
}

void Progress::end() {
    // Time since the last begin, with milliseconds truncated.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    line("\"event\":\"end\",\"ms\":" + std::to_string(elapsed.count()));
}

}  // namespace verdax::demo::kelvane
