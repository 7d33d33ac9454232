#pragma once
// Shared between the files of this module only.

#include <atomic>
#include <string>
#include <string_view>

namespace sonavell::paniclog::internal {

inline constexpr std::string_view kFailingStackHeading = "Stack of the failing task:";
inline constexpr std::string_view kAllStacksHeading = "Stacks of all tasks:";
inline constexpr int kMaxFrames = 128;
// The POSIX numbers of the signals Windows lacks or numbers otherwise (its
// C runtime's SIGABRT is 22), for its failure filter: a report names and
// numbers a failure the same way on every system.
inline constexpr int kSignalTrap = 5;
inline constexpr int kSignalAbort = 6;
// A process ended by a fatal signal exits with this plus the signal's number.
inline constexpr int kSignalExitBase = 128;

// How far a fatal signal's report got, for the thread that ends the process
// should the report hang.
struct FatalReportProgress {
    std::atomic<bool> printed { false };
    std::atomic<bool> crashFileWritten { false };
};

// The report of a fatal signal, the same on every system: the line on
// standard error, the record when signed in, the crash file with every
// task's stack. Marks each step in `progress` once it is done.
void reportFatalSignal(int signal, const std::string& accessToken, FatalReportProgress& progress);

// Writes the whole text to standard error at once and flushes it.
void printToStandardError(const std::string& text);

// Ends the process now: flushes the standard streams and skips destructors
// and exit handlers, which would race with the tasks still running.
[[noreturn]] void endProcess(int status);

// Frames as text, one a line, names demangled; no trailing line end.
std::string describeFrames(void* const* frames, int depth);

// The name of a watched fatal signal, "" for others, the same on every
// system. A static text, so the fatal-signal path can use it without
// allocating.
const char* watchedSignalName(int signal);

// The listing of every task's stack, one entry a task, cut at
// kAllStacksLimitBytes.
class TaskStackListing {
public:
    // False once the listing has reached its limit: no further task fits.
    bool add(std::string_view name, unsigned long long threadId, const std::string& stack);
    // The listing, cut to the limit.
    std::string take() &&;

private:
    std::string m_text;
};

// Readies the calling thread to be reported on when it faults (POSIX: the
// fault signals unblocked, which a new thread may inherit blocked).
void prepareThreadForFaults();
// Readies the process for stack requests to listed tasks; idempotent.
void prepareStackRequests();

// Set while a guarded task runs on this thread: throws record their stack.
// Answers the previous setting.
bool setRecordThrowSites(bool record);
// The stack recorded by the latest throw on this thread since the last call,
// or empty when none was recorded.
std::string takeThrowSiteStack();

} // namespace sonavell::paniclog::internal
