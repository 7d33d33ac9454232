#include "utilities/dynamictracker/tracker_environment.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>

namespace sonavell::dynamictracker {

void SystemSleeper::sleepFor(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
}

struct SystemRandomSource::State {
    std::mt19937_64 engine{std::random_device{}()};
    std::uniform_real_distribution<double> unit{0.0, 1.0};
};

SystemRandomSource::SystemRandomSource() : m_state(std::make_unique<State>()) {}
SystemRandomSource::~SystemRandomSource() = default;

double SystemRandomSource::nextUnit() { return m_state->unit(m_state->engine); }

void writeToStandardOutput(std::string_view line)
{
    // One write per line keeps lines whole when other tasks print too.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace sonavell::dynamictracker
