#include "utilities/paniclog/task_guard.h"

#include "utilities/paniclog/internal.h"

#include <exception>
#include <thread>

#include <cxxabi.h>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

// Uncaught failures outside every guard end the process with this status.
constexpr int kUnguardedFailureExitStatus = 2;
constexpr int kProcessGuardExitStatus = 1;

// Throws on this thread record their stack while the guard is active.
class ThrowSiteRecording {
public:
    ThrowSiteRecording() : m_previous(internal::setRecordThrowSites(true)) { }
    ~ThrowSiteRecording() { internal::setRecordThrowSites(m_previous); }

private:
    bool m_previous;
};

void runReportSafely(const Guard& guard, const Failure& failure)
{
    try {
        RecoverWithLogAndExitWithEmitter(guard.accessToken, guard.exit, guard.emitter, failure);
    } catch (...) {
        // A report that fails itself (out of memory) still honours the exit flag.
        if (guard.exit == Exit::Yes)
            internal::endProcess(kFatalReportExitStatus);
    }
}

} // namespace

void RunGuarded(std::string_view name, const Guard& guard, const std::function<void()>& task)
{
    internal::prepareThreadForFaults();
    ScopedTaskListing listing(name);
    ThrowSiteRecording recording;
    try {
        task();
    } catch (abi::__forced_unwind&) {
        // Thread cancellation must finish unwinding.
        throw;
    } catch (...) {
        runReportSafely(guard, CurrentFailure());
    }
}

void Go(std::string name, Guard guard, std::function<void()> task)
{
    try {
        std::thread([name = std::move(name), guard = std::move(guard), task = std::move(task)] {
            RunGuarded(name, guard, task);
        }).detach();
    } catch (...) {
        // The task never ran; its guard still reports that it could not.
        runReportSafely(guard, CurrentFailure());
    }
}

namespace {

[[noreturn]] void onUnguardedFailure()
{
    std::string value = "terminate called without an active exception";
    if (std::current_exception())
        value = CurrentFailure().value;
    internal::printToStandardError(fmt::format("fatal error: {}\n\n{}\n{}\n\n{}\n{}", value,
        internal::kFailingStackHeading, CaptureCurrentStack(), internal::kAllStacksHeading, CaptureAllTaskStacks()));
    internal::endProcess(kUnguardedFailureExitStatus);
}

} // namespace

void ShowAllTaskStacksOnFatalError()
{
    internal::prepareStackRequests();
    std::set_terminate(onUnguardedFailure);
}

int RunWithProcessGuard(const std::function<int()>& entry)
{
    ScopedTaskListing listing("main");
    ThrowSiteRecording recording;
    try {
        return entry();
    } catch (...) {
        auto failure = CurrentFailure();
        internal::printToStandardError(fmt::format("Application crashed: {}\n", failure.value));
        runReportSafely(Guard { .accessToken = {}, .exit = Exit::No, .emitter = {} }, failure);
        internal::endProcess(kProcessGuardExitStatus);
    }
}

} // namespace sonavell::paniclog
