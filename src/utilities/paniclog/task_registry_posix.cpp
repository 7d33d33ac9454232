// The task registry over POSIX threads: a stack request is a real-time
// signal whose handler records the interrupted thread's backtrace.
#include "utilities/paniclog/task_guard.h"

#include "utilities/paniclog/internal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <list>
#include <mutex>

#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace sonavell::paniclog {

namespace {

// How long a reporter waits for one task to record its stack; a task that
// does not answer (its thread ended, or it blocks the signal) is listed
// without a stack.
constexpr std::chrono::milliseconds kStackAnswerTimeout { 1000 };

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

} // namespace

namespace internal {

// A new thread inherits its creator's signal mask. A fault in a thread that
// blocks the fault signals ends the process at once with no report, so a
// guarded task takes them unblocked even when started from such a thread.
void prepareThreadForFaults()
{
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP })
        sigaddset(&faults, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

void prepareStackRequests() { installStackRequestHandler(); }

} // namespace internal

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
    internal::TaskStackListing listing;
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
            if (!listing.add(slot->name, static_cast<unsigned long long>(slot->threadId), stack))
                break;
        }
    }
    return std::move(listing).take();
}

} // namespace sonavell::paniclog
