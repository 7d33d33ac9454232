#pragma once
// Quitting, the test failure and the answers that are fixed on this platform.
//
// Thread contract: every method from any thread (bound-call workers).

#include "common/error.h"

#include <nlohmann/json.hpp>

namespace sonavell::app {

class App;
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
    explicit ApplicationControl(App& app)
        : m_app(app)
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
    App& m_app;
};

} // namespace sonavell::app
