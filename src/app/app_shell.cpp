#include "app/app_shell.h"

#include <cstdio>

#include <fmt/format.h>

namespace sonavell::app {

void AppShell::emitEvent(std::string_view name, const nlohmann::json& value)
{
    if (auto* context = attached())
        context->emitEvent(name, value);
}

void AppShell::emitEvent(std::string_view name)
{
    if (auto* context = attached())
        context->emitEvent(name);
}

void AppShell::logInfo(std::string_view line)
{
    if (auto* context = attached())
        return context->logInfo(line);
    fmt::print(stderr, "INF | {}\n", line);
}

void AppShell::logError(std::string_view line)
{
    if (auto* context = attached())
        return context->logError(line);
    fmt::print(stderr, "ERR | {}\n", line);
}

ErrorOr<void> AppShell::openURL(std::string_view url)
{
    if (auto* context = attached())
        return context->openURL(url);
    return fail("error opening url: there is no window yet");
}

void AppShell::hideWindow()
{
    if (auto* context = attached())
        context->hideWindow();
}

void AppShell::showWindow()
{
    if (auto* context = attached())
        context->showWindow();
}

void AppShell::quit()
{
    if (auto* context = attached())
        context->quit();
}

PageVisibility AppShell::pageVisibility() const
{
    auto* context = attached();
    return context ? context->pageVisibility() : PageVisibility::Shown;
}

} // namespace sonavell::app
