#pragma once
// The guards of the application's own background tasks. Each guard carries
// the access token as it is when the task starts (for the failure report's
// remote record) and, when asked, the emitter that tells the page a task
// failed. Features take a TaskGuards instead of reaching into the App.
//
// Thread contract: every method from any thread; the sources handed to the
// constructor must be callable from any thread and outlive the TaskGuards.

#include "utilities/paniclog/task_guard.h"

#include <functional>
#include <string>

namespace sonavell::app {

// Whether a guarded task's failure sends "panic:occurred" to the page.
enum class Emitting { No, Yes };

class TaskGuards {
public:
    using AccessTokenSource = std::function<std::string()>;

    TaskGuards(AccessTokenSource accessToken, paniclog::Emitter toPage)
        : m_accessToken(std::move(accessToken))
        , m_toPage(std::move(toPage))
    {
    }

    // A guard holding the access token as it is now.
    paniclog::Guard guard(paniclog::Exit exit, Emitting emitting) const;
    // Sends an event with no value to the page ("panic:occurred").
    paniclog::Emitter emitter() const { return m_toPage; }
    // Starts `task` guarded with exit = yes and the page's emitter; returns at once.
    void SafeGo(std::string name, std::function<void()> task) const;

private:
    AccessTokenSource m_accessToken;
    paniclog::Emitter m_toPage;
};

} // namespace sonavell::app
