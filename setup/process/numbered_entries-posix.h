#pragma once

// Walks /proc folders (processes in /proc, descriptors in /proc/self/fd) with the raw system call, as
// opendir() allocates and must not be used between fork() and exec().

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace verdax::setup::detail {

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

inline bool parseNumber(const char* text, long& number) {
    if (*text < '0' || *text > '9') return false;
    long value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
    }
    number = value;
    return true;
}

// Calls visit(number) for every all-digit entry of an open folder. False when it cannot be read.
template <typename Visit>
bool forEachNumberedEntry(int folder, Visit visit) {
    alignas(8) char buffer[8192];
    for (;;) {
        long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        for (long at = 0; at < got;) {
            auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
            at += entry->d_reclen;
            long number;
            if (parseNumber(entry->d_name, number)) visit(number);
        }
    }
}

}  // namespace verdax::setup::detail
