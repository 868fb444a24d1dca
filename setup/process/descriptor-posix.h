#pragma once

// Descriptors on Linux. Parts of this run between fork() and exec() of a multi-threaded program (the
// keeper, the detached launch), where only async-signal-safe calls are allowed: everything here is
// system calls on fixed buffers, no allocation.

#include <unistd.h>

#include <cerrno>

namespace verdax::setup::detail {

// An open descriptor, closed when its owner goes away. Closing keeps errno, so an error path can close
// what it holds on its way out and still report the code that made it fail.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            int code = errno;
            ::close(fd_);
            errno = code;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Descriptors 0 to 2 are a child's standard streams; a descriptor of ours must never sit there (it can,
// when the setup process runs with a standard stream closed). Moves `fd` above them, close-on-exec. An
// invalid result leaves errno set.
Descriptor aboveStandardStreams(Descriptor fd);

// A close-on-exec pipe and a close-on-exec pair of connected packet sockets, both above the standard
// streams. False with errno set.
bool openPipe(Descriptor& readEnd, Descriptor& writeEnd);
bool openSocketPair(Descriptor& first, Descriptor& second);

// Closes every descriptor from 3 up except those in `keep` (any order, all >= 3, at most 8).
void closeAllExcept(const int* keep, int count);

// Writes one errno value to a report pipe (the child's exec failed) and reads it back. readReport is
// false when the pipe closed without a report: the exec succeeded.
void writeReport(int fd, int code);
bool readReport(int fd, int& code);

}  // namespace verdax::setup::detail
