#include "app/application_control.h"

#include "app/bound_methods.h"

namespace sonavell::app {

namespace {
// The global input hook needs no permission on X11.
constexpr std::string_view kPlatformName = "linux";
}

void to_json(nlohmann::json& json, const AccessibilityPermissionStatus& status)
{
    json = nlohmann::json{{"isGranted", status.IsGranted}, {"platform", status.Platform}};
}

void ApplicationControl::bind(BoundMethodTable& table, AutomationHooks hooks)
{
    table.bind("QuitApplication", *this, &ApplicationControl::QuitApplication);
    table.bind("TestPanic", *this, &ApplicationControl::TestPanic);
    table.bind("CheckAccessibilityPermission", *this, &ApplicationControl::CheckAccessibilityPermission);
    table.bind("RequestAccessibilityPermission", *this, &ApplicationControl::RequestAccessibilityPermission);
    table.bind("RestartEventListener", *this, &ApplicationControl::RestartEventListener);
    if (hooks == AutomationHooks::On)
        table.bind("TestSafeGoPanic", *this, &ApplicationControl::TestSafeGoPanic);
}

void ApplicationControl::QuitApplication() { m_quit(); }

void ApplicationControl::TestPanic()
{
    paniclog::Go("test panic", m_guards.guard(paniclog::Exit::No, Emitting::Yes),
        [] { throw paniclog::Panic(std::string(kTestPanicValue)); });
}

AccessibilityPermissionStatus ApplicationControl::CheckAccessibilityPermission() const
{
    return {true, std::string(kPlatformName)};
}

ErrorOr<void> ApplicationControl::RequestAccessibilityPermission() const { return {}; }

ErrorOr<void> ApplicationControl::RestartEventListener() const { return {}; }

void ApplicationControl::TestSafeGoPanic()
{
    m_guards.SafeGo("test safe go panic", [] { throw paniclog::Panic(std::string(kTestSafeGoPanicValue)); });
}

} // namespace sonavell::app
