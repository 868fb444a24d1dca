#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace verdax::demo::kelvane {

// The progress lines the setup program follows: "[setup-timing] " and one JSON object with the stage, the event
// ("begin", "progress", "end"), done/total counts where they mean something, then the run's timing fields. The
// fixed fields come first, so nothing the run passed in can be mistaken for them.
class Progress {
public:
    Progress(std::string run, std::string profile) : run_(std::move(run)), profile_(std::move(profile)) {}

    void begin(const char* stage);
    void step(uint64_t done, uint64_t total);
    void end();

private:
    void line(const std::string& fields);

    std::string run_, profile_;
    std::string stage_;
    std::chrono::steady_clock::time_point started_;
};

// The text as a JSON string, quotes included.
std::string jsonString(const std::string& text);

}  // namespace verdax::demo::kelvane
