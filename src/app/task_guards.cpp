#include "app/task_guards.h"

namespace sonavell::app {

paniclog::Guard TaskGuards::guard(paniclog::Exit exit, Emitting emitting) const
{
    paniclog::Guard guard;
    guard.accessToken = m_accessToken();
    guard.exit = exit;
    if (emitting == Emitting::Yes)
        guard.emitter = m_toPage;
    return guard;
}

void TaskGuards::SafeGo(std::string name, std::function<void()> task) const
{
    paniclog::Go(std::move(name), guard(paniclog::Exit::Yes, Emitting::Yes), std::move(task));
}

} // namespace sonavell::app
