#pragma once
// Quitting, the test failure and the answers that are fixed on this platform.
//
// Thread contract: every method from any thread (bound-call workers).

#include "app/task_guards.h"
#include "common/error.h"

#include <functional>

#include <nlohmann/json.hpp>

namespace sonavell::app {

class BoundMethodTable;
enum class AutomationHooks;

// Answer of CheckAccessibilityPermission.
struct AccessibilityPermissionStatus {
    bool IsGranted = false;
    std::string Platform;
};
void to_json(nlohmann::json& json, const AccessibilityPermissionStatus& status);

inline constexpr std::string_view kTestPanicValue = "Test panic triggered manually";
inline constexpr std::string_view kTestSafeGoPanicValue = "Test SafeGo panic triggered manually";

class ApplicationControl {
public:
    // `quit` ends the application; `guards` must outlive this.
    ApplicationControl(std::function<void()> quit, const TaskGuards& guards)
        : m_quit(std::move(quit))
        , m_guards(guards)
    {
    }

    void bind(BoundMethodTable& table, AutomationHooks hooks);

    void QuitApplication();
    void TestPanic();
    AccessibilityPermissionStatus CheckAccessibilityPermission() const;
    ErrorOr<void> RequestAccessibilityPermission() const;
    ErrorOr<void> RestartEventListener() const;

    // Automation only: a SafeGo task that fails, so end-to-end tests can see
    // a fatal guarded failure end the process.
    void TestSafeGoPanic();

private:
    std::function<void()> m_quit;
    const TaskGuards& m_guards;
};

} // namespace sonavell::app
