#pragma once

#include <windows.h>

namespace verdax::setup::detail {

// An open Windows handle, closed when its owner goes away. Both of the system's "no handle" values
// (null, and INVALID_HANDLE_VALUE from CreateFileW) count as empty. Closing keeps the thread's last
// error, so an error path can close what it holds and still report the code that made it fail.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr) {
        if (handle_) {
            DWORD code = ::GetLastError();
            ::CloseHandle(handle_);
            ::SetLastError(code);
        }
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace verdax::setup::detail
