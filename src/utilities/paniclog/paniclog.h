#pragma once
// Failure reports: a guarded task that fails writes its failure and stack to
// standard error, posts a crash record to the API server when the user is
// signed in, writes a crash file into ~/.sonavell/crashes, tells the page
// ("panic:occurred") and, for tasks whose failure is fatal, ends the process.
// The access token goes only into the request's Authorization header: it never
// appears in a log line or a file.
//
// Thread contract: every function may be called from any thread; several
// reports may run at once, each in its own failed task.

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/error.h"

namespace sonavell::paniclog {

inline constexpr std::string_view kClientName = "sonavell-desktop";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kLogPath = "/api/log";
inline constexpr std::string_view kPanicEvent = "panic:occurred";
inline constexpr std::string_view kCrashFolderName = "crashes";

// The all-tasks stack listing is cut here.
inline constexpr std::size_t kAllStacksLimitBytes = 1024 * 1024;
// The log client gives up after this long whatever the caller's deadline.
inline constexpr std::chrono::seconds kLogClientTimeout { 10 };
// A report waits this long at most for its crash record to be posted.
inline constexpr std::chrono::seconds kReportSendDeadline { 5 };
// A fatal report with an emitter gives the page this long to show the notice.
inline constexpr std::chrono::seconds kExitPauseWithEmitter { 2 };
inline constexpr int kFatalReportExitStatus = 1;

enum class Exit { No, Yes };

// Sends a named event with no value to the page.
using Emitter = std::function<void(const std::string& event)>;

// A failure raised on purpose, e.g. "Test panic triggered manually". Any
// exception type may fail a guarded task; this one just carries a text.
class Panic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What failed and where: the failure value as plain text and the failing
// task's stack, taken where the failure was thrown when that is known.
struct Failure {
    std::string value;
    std::string stack;
};

// Describes the exception currently being handled; call inside a catch block.
Failure CurrentFailure();
// The same for a stored exception (null: a failure named "unknown failure").
Failure FailureFrom(const std::exception_ptr& exception);

// The record posted to the API server's log endpoint.
struct LogPayload {
    std::string Client;
    std::string Level;
    std::string Message;
    std::string StackTrace;
    std::string Version;
};

// Compact JSON, members in the order above, "<", ">", "&" as \u escapes.
std::string ToJson(const LogPayload& payload);

// Nullopt: no deadline of the caller's; the client's own limit still applies.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// POST <server>/api/log with a crash record ("error", "Panic: <failure>").
// Errors: "failed to marshal log payload: …", "failed to create request: …",
// "failed to send log: …", "server returned status <n>".
ErrorOr<void> SendPanicLog(Deadline deadline, const std::string& accessToken, const std::string& failure,
    const std::string& stackTrace);

// POST <server>/api/log with a warning record; posted even with an empty token.
// Errors: "WARNING: failed to marshal warning log payload: …", "failed to create
// warning request: …", "failed to send warning log: …", "server returned status <n>".
ErrorOr<void> SendWarningLog(Deadline deadline, const std::string& accessToken, const std::string& message);

// Base address records are posted to; the current environment's API server
// unless a test or tool points it elsewhere. Empty text restores the default.
void SetLogServerURL(std::string baseURL);

// The failure report. Prints, posts (when `accessToken` is not empty, waiting
// up to kReportSendDeadline), writes the crash file, emits "panic:occurred"
// when an emitter is given, and with Exit::Yes ends the process with status 1
// (after kExitPauseWithEmitter when an emitter is given). Returns only with
// Exit::No. Call it from the failed task (a guard's catch block).
void RecoverWithLogAndExitWithEmitter(const std::string& accessToken, Exit exit, const Emitter& emitter,
    const Failure& failure);

// The report with Exit::Yes and no emitter; does not return.
[[noreturn]] void FatalRecoverWithLog(const std::string& accessToken, const Failure& failure);

// Writes ~/.sonavell/crashes/crash_<YYYY-MM-DD_HH-MM-SS>.log (mode 0600, the
// folder 0700) and answers its path; nullopt when no file could be written
// (never reported).
std::optional<std::filesystem::path> writeCrashLog(const std::string& failure, const std::string& failingStack,
    const std::string& allStacks);

// Shortens lines under a home or drive prefix to "...sonavell-desktop/…" for
// the console; the crash file and the remote record keep the stacks unchanged.
std::string cleanStackTrace(const std::string& stack);

// Installs the fatal-signal watcher for signals 6, 7, 8, 4, 11 and 5 and
// returns at once. On the first such signal it prints "Received fatal signal:
// <name>", posts a record when `accessToken` is not empty, writes a crash file
// with "Signal: <name>" and ends the process with status 128 + the signal.
// If that report cannot finish (the faulting thread died holding a lock it
// needs), a crash file without stacks is written and the status is the same.
// Call once, from the process entry, before starting other threads.
void SetupSignalHandler(std::string accessToken);

// "segmentation fault", "aborted", … for the watched signals, else "signal <n>".
std::string SignalName(int signal);

} // namespace sonavell::paniclog
