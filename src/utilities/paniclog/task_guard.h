#pragma once
// Guarded background tasks. A guarded task runs under a guard that holds the
// access token as it was when the task started, an exit flag and an optional
// emitter; if the task throws (any type), the guard runs the failure report
// (paniclog.h) and either ends the process (Exit::Yes) or only the task.
//
// Every guarded task is listed by name in a registry while it runs, so that a
// report can show the stacks of all live tasks: the reporter sends each
// registered thread a real-time signal whose handler records that thread's
// backtrace into the thread's own slot. That signal may interrupt a system
// call of the interrupted thread with EINTR (poll, nanosleep), which correct
// code already retries.
//
// The failing task's own stack is recorded where the exception is thrown (a
// hook on the throw path of guarded threads); when unknown, where it is caught.
//
// Thread contract: every function may be called from any thread.

#include <functional>
#include <string>
#include <string_view>

#include "utilities/paniclog/paniclog.h"

namespace sonavell::paniclog {

struct Guard {
    // The access token as the App's authToken holds it when the task starts.
    std::string accessToken;
    Exit exit = Exit::Yes;
    // Absent: no "panic:occurred" event and no pause before a fatal exit.
    Emitter emitter;
};

// Starts `task` on a new detached thread listed under `name`, guarded, and
// returns at once.
void Go(std::string name, Guard guard, std::function<void()> task);

// Runs `task` on the calling thread, listed under `name` and guarded. Returns
// when the task ends, or after the report when it failed with Exit::No. The
// fault signals are unblocked on the calling thread: a fault where they are
// blocked would end the process with no report.
void RunGuarded(std::string_view name, const Guard& guard, const std::function<void()>& task);

// Lists the calling thread under `name` until destroyed (the main thread, or a
// thread the caller starts and guards itself).
class ScopedTaskListing {
public:
    explicit ScopedTaskListing(std::string_view name);
    ~ScopedTaskListing();
    ScopedTaskListing(const ScopedTaskListing&) = delete;
    ScopedTaskListing& operator=(const ScopedTaskListing&) = delete;

private:
    bool m_listed = false;
};

// The calling thread's stack, one frame a line.
std::string CaptureCurrentStack();

// Every listed task by name with its stack (the caller's own from here), cut
// at kAllStacksLimitBytes.
std::string CaptureAllTaskStacks();

// Makes an uncaught failure outside any guard (std::terminate) print the
// failure and the stacks of all listed tasks to standard error and end the
// process with status 2. Call first thing in the process entry.
void ShowAllTaskStacksOnFatalError();

// The process-level guard for the main thread: runs `entry`; if it throws,
// prints "Application crashed: <failure>", runs the report with no token,
// Exit::No and no emitter, and ends the process with status 1.
int RunWithProcessGuard(const std::function<int()>& entry);

} // namespace sonavell::paniclog
