#include "setup/process/job-win32.h"

#include <cstddef>
#include <new>
#include <vector>

#include "setup/process/error_text.h"
#include "setup/process/handle-win32.h"

namespace verdax::setup::windows_process {

using detail::Handle;

namespace {

constexpr DWORD kMaxListedIds = 0x1ffffffe;

// The job's process ids, the buffer grown until all of them fit. False when they cannot be listed.
bool listProcessIds(HANDLE job, std::vector<ULONG_PTR>& ids, std::string& error) {
    auto note = [&](const char* text, DWORD code) {
        if (error.empty()) error = detail::withCode(text, code);
    };
    try {
        DWORD room = 1;
        for (;;) {
            const std::size_t bytes = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList) + room * sizeof(ULONG_PTR);
            std::vector<ULONG_PTR> buffer((bytes + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR), 0);
            auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
            const bool ok = ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                                        static_cast<DWORD>(bytes), nullptr);
            const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
            if (!ok && code != ERROR_MORE_DATA) {
                note("cannot enumerate owned job processes", code);
                return false;
            }
            if (ok && list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
                ids.assign(list->ProcessIdList, list->ProcessIdList + list->NumberOfProcessIdsInList);
                return true;
            }
            // More processes than room: the job grew meanwhile, or the first guess was small.
            const DWORD assigned = list->NumberOfAssignedProcesses;
            if (assigned > room)
                room = assigned;
            else if (room > kMaxListedIds / 2)
                room = kMaxListedIds + 1;
            else
                room *= 2;
            if (room > kMaxListedIds) {
                note("owned job process list is too large", ERROR_ARITHMETIC_OVERFLOW);
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        note("cannot enumerate owned job processes", ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

// IsProcessInJob needs only the limited query right on Windows; wine asks for the full one, so a refusal
// is retried with a handle that has it. The retry replaces `process` only when it succeeds.
bool isInJob(Handle& process, DWORD id, HANDLE job, BOOL& inJob) {
    if (::IsProcessInJob(process.get(), job, &inJob)) return true;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
    Handle fuller(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!fuller) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!::IsProcessInJob(fuller.get(), job, &inJob)) return false;
    process = std::move(fuller);
    return true;
}

}  // namespace

bool stopAndWait(HANDLE job, std::string& error) {
    auto note = [&](const char* text, DWORD code) {
        if (error.empty()) error = detail::withCode(text, code);
    };

    // No process of the job may start another one while the job is taken apart.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr)) {
        note("cannot query owned job limits", ::GetLastError());
    } else {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
        limits.BasicLimitInformation.ActiveProcessLimit = 1;
        if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            note("cannot close owned job process admission", ::GetLastError());
    }

    // A handle on every member before the job is terminated, so that every process waited for below is
    // one that belonged to the job, even if its id is reused meanwhile.
    std::vector<Handle> members;
    std::vector<ULONG_PTR> ids;
    if (listProcessIds(job, ids, error)) {
        for (ULONG_PTR id : ids) {
            if (id > 0xFFFFFFFFu) {
                note("invalid owned process identifier", ERROR_INVALID_DATA);
                continue;
            }
            Handle process(
                ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id)));
            if (!process) {
                // Already gone; any other failure leaves a member that cannot be waited for.
                if (::GetLastError() != ERROR_INVALID_PARAMETER) note("cannot retain owned process", ::GetLastError());
                continue;
            }
            BOOL inJob = FALSE;
            if (!isInJob(process, static_cast<DWORD>(id), job, inJob)) {
                note("cannot verify owned process", ::GetLastError());
                continue;
            }
            if (!inJob) {
                // The id was reused by a process outside the job; one that has ended is harmless.
                if (::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
                    note("owned process identity changed during cleanup", ERROR_INVALID_DATA);
                continue;
            }
            try {
                members.push_back(std::move(process));
            } catch (const std::bad_alloc&) {
                note("cannot retain owned job process handles", ERROR_NOT_ENOUGH_MEMORY);
                break;
            }
        }
    }

    if (::TerminateJobObject(job, 1)) {
        for (const Handle& member : members)
            if (::WaitForSingleObject(member.get(), INFINITE) != WAIT_OBJECT_0)
                note("cannot wait for owned process termination", ::GetLastError());
    } else {
        note("cannot terminate owned job", ::GetLastError());
    }
    return error.empty();
}

}  // namespace verdax::setup::windows_process
