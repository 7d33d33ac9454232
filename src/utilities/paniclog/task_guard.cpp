#include "utilities/paniclog/task_guard.h"

#include "utilities/paniclog/internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

// How long a reporter waits for one task to record its stack; a task that
// does not answer (its thread ended, or it blocks the signal) is listed
// without a stack.
constexpr std::chrono::milliseconds kStackAnswerTimeout { 1000 };
// Uncaught failures outside every guard end the process with this status.
constexpr int kUnguardedFailureExitStatus = 2;
constexpr int kProcessGuardExitStatus = 1;

int stackRequestSignal() { return SIGRTMIN + 3; }

struct TaskSlot {
    std::string name;
    pthread_t thread {};
    pid_t threadId = 0;
    void* frames[internal::kMaxFrames] {};
    int depth = 0;
    sem_t answered {};
};

// Detached tasks may still be leaving their listing while the process runs
// its exit-time destructors, so the registry is never destroyed.
std::mutex& registryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::list<TaskSlot*>& registry()
{
    static auto* tasks = new std::list<TaskSlot*>;
    return *tasks;
}
thread_local TaskSlot* t_slot = nullptr;

// Runs in the interrupted task. backtrace() is safe here because it was
// called once before the handler was installed (its first call loads the
// unwinder); the slot is this thread's own; sem_post is async-signal-safe.
void onStackRequest(int)
{
    int savedErrno = errno;
    if (TaskSlot* slot = t_slot) {
        slot->depth = ::backtrace(slot->frames, internal::kMaxFrames);
        ::sem_post(&slot->answered);
    }
    errno = savedErrno;
}

void installStackRequestHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        void* warmUp[1];
        ::backtrace(warmUp, 1);
        struct sigaction action {};
        action.sa_handler = onStackRequest;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(stackRequestSignal(), &action, nullptr);
    });
}

bool waitForAnswer(sem_t& answered)
{
    timespec until {};
    ::clock_gettime(CLOCK_REALTIME, &until);
    auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(kStackAnswerTimeout).count();
    until.tv_sec += static_cast<time_t>(timeout / 1'000'000'000);
    until.tv_nsec += static_cast<long>(timeout % 1'000'000'000);
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000;
    }
    for (;;) {
        if (::sem_timedwait(&answered, &until) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Throws on this thread record their stack while the guard is active.
class ThrowSiteRecording {
public:
    ThrowSiteRecording() : m_previous(internal::setRecordThrowSites(true)) { }
    ~ThrowSiteRecording() { internal::setRecordThrowSites(m_previous); }

private:
    bool m_previous;
};

// A new thread inherits its creator's signal mask. A fault in a thread that
// blocks the fault signals ends the process at once with no report, so a
// guarded task takes them unblocked even when started from such a thread.
void unblockFaultSignals()
{
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP })
        sigaddset(&faults, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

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

ScopedTaskListing::ScopedTaskListing(std::string_view name)
{
    // A thread is listed once, under its outermost name.
    if (t_slot)
        return;
    installStackRequestHandler();
    // Threads started by libraries (GLib's among them) may block every signal;
    // a listed task must still answer stack requests.
    sigset_t request;
    sigemptyset(&request);
    sigaddset(&request, stackRequestSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &request, nullptr);
    auto* slot = new TaskSlot;
    slot->name = std::string(name);
    slot->thread = ::pthread_self();
    slot->threadId = static_cast<pid_t>(::syscall(SYS_gettid));
    ::sem_init(&slot->answered, 0, 0);
    std::lock_guard lock(registryMutex());
    registry().push_back(slot);
    t_slot = slot;
    m_listed = true;
}

ScopedTaskListing::~ScopedTaskListing()
{
    if (!m_listed)
        return;
    TaskSlot* slot = t_slot;
    {
        // A reporter holds the lock while it signals listed threads, so after
        // this block no stack request can reach this thread's slot.
        std::lock_guard lock(registryMutex());
        registry().remove(slot);
        t_slot = nullptr;
    }
    ::sem_destroy(&slot->answered);
    delete slot;
}

[[gnu::noinline]] std::string CaptureCurrentStack()
{
    void* frames[internal::kMaxFrames];
    int depth = ::backtrace(frames, internal::kMaxFrames);
    // Leave out this function's own frame.
    int skip = depth > 1 ? 1 : 0;
    return internal::describeFrames(frames + skip, depth - skip);
}

std::string CaptureAllTaskStacks()
{
    installStackRequestHandler();
    std::string listing;
    {
        std::lock_guard lock(registryMutex());
        for (TaskSlot* slot : registry()) {
            std::string stack;
            if (::pthread_equal(slot->thread, ::pthread_self())) {
                stack = CaptureCurrentStack();
            } else {
                while (::sem_trywait(&slot->answered) == 0) { }
                slot->depth = 0;
                if (::pthread_kill(slot->thread, stackRequestSignal()) == 0 && waitForAnswer(slot->answered))
                    stack = internal::describeFrames(slot->frames, slot->depth);
                else
                    stack = "  (stack unavailable)";
            }
            listing += fmt::format("task \"{}\" [thread {}]:\n{}\n\n", slot->name, slot->threadId, stack);
            if (listing.size() >= kAllStacksLimitBytes)
                break;
        }
    }
    if (listing.size() > kAllStacksLimitBytes)
        listing.resize(kAllStacksLimitBytes);
    return listing;
}

void RunGuarded(std::string_view name, const Guard& guard, const std::function<void()>& task)
{
    unblockFaultSignals();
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
    installStackRequestHandler();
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
