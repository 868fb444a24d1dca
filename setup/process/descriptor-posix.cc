/*
 * Opens close-on-exec pipes and packet socket pairs whose ends are moved above descriptors 0 to 2,
 * closes every descriptor but a few kept ones, and passes one int error code through a report
 * pipe. Everything works with system calls on stack buffers, so it can run between fork() and
 * exec(). closeAllExcept first tries close_range on each gap between the sorted kept descriptors
 * and falls back to listing /proc/self/fd.
 */
#include "setup/process/descriptor-posix.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include "setup/process/numbered_entries-posix.h"

namespace verdax::setup::detail {

Descriptor aboveStandardStreams(Descriptor fd) {
    // An invalid descriptor or one already above 2 comes back as is; otherwise F_DUPFD_CLOEXEC
    // takes the lowest free number from 3 up, and the low original is closed when `fd` goes away
    // at return.
    if (!fd || fd.get() > 2) return fd;
    return Descriptor(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

bool openPipe(Descriptor& readEnd, Descriptor& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd = aboveStandardStreams(Descriptor(ends[0]));
    writeEnd = aboveStandardStreams(Descriptor(ends[1]));
    return readEnd && writeEnd;
}

bool openSocketPair(Descriptor& first, Descriptor& second) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    first = aboveStandardStreams(Descriptor(ends[0]));
    second = aboveStandardStreams(Descriptor(ends[1]));
    return first && second;
}

void closeAllExcept(const int* keep, int count) {
    constexpr int kMaxKept = 8;
    int sorted[kMaxKept];
    // Kept descriptors beyond the eighth are not taken into account.
    if (count > kMaxKept) count = kMaxKept;
    for (int i = 0; i < count; ++i) {
        int j = i;
        // Insertion sort into `sorted`, so the gaps between kept descriptors can be closed in
        // ascending ranges.
        for (; j > 0 && sorted[j - 1] > keep[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = keep[i];
    }

    unsigned low = 3;
    bool rangeWorks = true;
    // Keep {5, 3}: sorted {3, 5}; i=0 gives high 3, not above low 3, so nothing is closed and low
    // becomes 4; i=1 closes 4 to 4 and low becomes 6; i=2 closes 6 up to ~0u - 1.
    for (int i = 0; i <= count && rangeWorks; ++i) {
        unsigned high = i < count ? static_cast<unsigned>(sorted[i]) : ~0u;
        if (high > low && ::syscall(SYS_close_range, low, high - 1, 0) != 0) rangeWorks = false;
        if (i < count) low = static_cast<unsigned>(sorted[i]) + 1;
    }
    if (rangeWorks) return;
    // Older kernels: close what /proc lists, reading the list again after closing.
    for (bool closedAny = true; closedAny;) {
        closedAny = false;
        int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return;
        long toClose[256];
        int pending = 0;
        forEachNumberedEntry(folder, [&](long fd) {
            // At most 256 descriptors are gathered per pass; the outer loop lists the folder again
            // and picks up the rest.
            if (fd < 3 || fd == folder || pending == 256) return;
            for (int i = 0; i < count; ++i)
                if (sorted[i] == fd) return;
            toClose[pending++] = fd;
        });
        ::close(folder);
        for (int i = 0; i < pending; ++i) ::close(static_cast<int>(toClose[i]));
        closedAny = pending > 0;
    }
}

void writeReport(int fd, int code) {
    while (::write(fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
}

bool readReport(int fd, int& code) {
    ssize_t got;
    do {
        got = ::read(fd, &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    // A short read or end of file counts as no report.
    return got == static_cast<ssize_t>(sizeof code);
}

}  // namespace verdax::setup::detail
