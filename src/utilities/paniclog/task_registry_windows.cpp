// The task registry on Windows. Another thread's stack is taken by stopping
// the thread, reading its registers and unwinding them with the unwind
// tables every x64 program carries; the thread runs on before any frame is
// named, so a stopped thread's locks are never waited for.
#include "utilities/paniclog/task_guard.h"

#include "utilities/paniclog/internal.h"

#include <windows.h>

#include <list>
#include <mutex>

#include <string>
#include <utility>

namespace sonavell::paniclog {

namespace {

struct TaskSlot {
    std::string name;
    DWORD threadId = 0;
    HANDLE thread = nullptr;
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

// Walks a stopped thread's stack from its registers; no allocation.
int unwindStoppedThread(HANDLE thread, void** frames, int capacity)
{
#if defined(_M_X64) || defined(__x86_64__)
    CONTEXT context {};
    context.ContextFlags = CONTEXT_FULL;
    if (!::GetThreadContext(thread, &context))
        return 0;
    int depth = 0;
    while (context.Rip != 0 && depth < capacity) {
        frames[depth++] = reinterpret_cast<void*>(context.Rip);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function) {
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += sizeof(DWORD64);
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher, nullptr);
    }
    return depth;
#else
    (void)thread;
    (void)frames;
    (void)capacity;
    return 0;
#endif
}

std::string stackOfOtherThread(HANDLE thread)
{
    void* frames[internal::kMaxFrames];
    if (::SuspendThread(thread) == static_cast<DWORD>(-1))
        return "  (stack unavailable)";
    int depth = unwindStoppedThread(thread, frames, internal::kMaxFrames);
    ::ResumeThread(thread);
    if (depth == 0)
        return "  (stack unavailable)";
    return internal::describeFrames(frames, depth);
}

} // namespace

namespace internal {

// Windows reports faults on every thread to the process's filter.
void prepareThreadForFaults() { }

void prepareStackRequests() { }

} // namespace internal

ScopedTaskListing::ScopedTaskListing(std::string_view name)
{
    // A thread is listed once, under its outermost name.
    if (t_slot)
        return;
    auto* slot = new TaskSlot;
    slot->name = std::string(name);
    slot->threadId = ::GetCurrentThreadId();
    slot->thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, slot->threadId);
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
        // A reporter holds the lock while it reads listed threads.
        std::lock_guard lock(registryMutex());
        registry().remove(slot);
        t_slot = nullptr;
    }
    if (slot->thread)
        ::CloseHandle(slot->thread);
    delete slot;
}

[[gnu::noinline]] std::string CaptureCurrentStack()
{
    void* frames[internal::kMaxFrames];
    // Leave out this function's own frame.
    int depth = ::CaptureStackBackTrace(1, internal::kMaxFrames, frames, nullptr);
    return internal::describeFrames(frames, depth);
}

std::string CaptureAllTaskStacks()
{
    internal::TaskStackListing listing;
    {
        std::lock_guard lock(registryMutex());
        for (TaskSlot* slot : registry()) {
            std::string stack;
            if (slot->threadId == ::GetCurrentThreadId())
                stack = CaptureCurrentStack();
            else if (slot->thread)
                stack = stackOfOtherThread(slot->thread);
            else
                stack = "  (stack unavailable)";
            if (!listing.add(slot->name, static_cast<unsigned long long>(slot->threadId), stack))
                break;
        }
    }
    return std::move(listing).take();
}

} // namespace sonavell::paniclog
