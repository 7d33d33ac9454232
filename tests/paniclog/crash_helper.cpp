// Runs one failure scenario that ends its process, so the tests can watch the
// exit status and the output from outside. Usage: crash_helper <scenario> [log server]
#include "utilities/paniclog/paniclog.h"
#include "utilities/paniclog/task_guard.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace paniclog = sonavell::paniclog;

namespace crash_helper {

// Outside an anonymous namespace so its name shows in stacks.
// A global the compiler cannot prove null, so the store below really faults.
int* volatile g_nowhere = nullptr;

[[gnu::noinline]] void dereferenceNull()
{
    int* target = g_nowhere;
    *target = 1;
}

} // namespace crash_helper

// Lets a scenario make every later allocation hang, as if the faulting thread
// had died holding the allocator's lock.
std::atomic<bool> g_allocationsHang { false };

void* operator new(std::size_t size)
{
    if (g_allocationsHang.load())
        for (;;)
            ::pause();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

void announce(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

[[noreturn]] void waitForever()
{
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    std::string scenario = argv[1];
    if (argc >= 3)
        paniclog::SetLogServerURL(argv[2]);

    if (scenario == "fatal-emitter" || scenario == "fatal-no-emitter") {
        paniclog::Emitter emitter;
        if (scenario == "fatal-emitter")
            // With the monotonic time, which the parent process shares.
            emitter = [](const std::string& event) {
                auto now = std::chrono::steady_clock::now().time_since_epoch();
                announce(("EVENT " + event + " " + std::to_string(std::chrono::nanoseconds(now).count())).c_str());
            };
        paniclog::Go("failing task", { .accessToken = {}, .exit = paniclog::Exit::Yes, .emitter = emitter },
            [] { throw std::runtime_error("boom"); });
        waitForever();
    }
    if (scenario == "wait-for-signal") {
        paniclog::SetupSignalHandler("");
        announce("READY");
        waitForever();
    }
    if (scenario == "segv-in-task" || scenario == "segv-with-token") {
        paniclog::SetupSignalHandler(scenario == "segv-with-token" ? "signal-token" : "");
        paniclog::Go("crasher", { .accessToken = {}, .exit = paniclog::Exit::No, .emitter = {} },
            [] { crash_helper::dereferenceNull(); });
        waitForever();
    }
    if (scenario == "segv-in-task-from-blocked-thread") {
        paniclog::SetupSignalHandler("");
        // Like a library's worker thread: every signal blocked.
        std::thread([] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, nullptr);
            paniclog::Go("crasher", { .accessToken = {}, .exit = paniclog::Exit::No, .emitter = {} },
                [] { crash_helper::dereferenceNull(); });
        }).join();
        waitForever();
    }
    if (scenario == "segv-while-allocations-hang") {
        paniclog::SetupSignalHandler("");
        g_allocationsHang = true;
        crash_helper::dereferenceNull();
    }
    if (scenario == "abort-in-task") {
        paniclog::SetupSignalHandler("");
        paniclog::Go("aborter", {}, [] { std::abort(); });
        waitForever();
    }
    if (scenario == "process-guard") {
        return paniclog::RunWithProcessGuard([]() -> int { throw std::runtime_error("main boom"); });
    }
    if (scenario == "unguarded-thread") {
        paniclog::ShowAllTaskStacksOnFatalError();
        std::thread([] { throw std::runtime_error("startup boom"); }).join();
        return 0;
    }
    return 64;
}
