#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// The message of the runtime error a call throws, so failure cases compare whole messages.
inline std::string thrown(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}
