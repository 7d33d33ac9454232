#pragma once
// One environment variable changed for the life of an object.
//
// Thread contract: the test's own thread, while no other thread reads the
// environment.
#include <cstdlib>
#include <optional>
#include <string>

namespace sonavell::testing {

// Sets `name` to `value`, or removes it when `value` is null, and puts the
// old value back (or removes it again) when destroyed.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        assign(value);
    }
    ~ScopedVariable() { assign(m_old ? m_old->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void assign(const char* value)
    {
#ifdef _WIN32
        // An empty value removes the variable.
        _putenv_s(m_name.c_str(), value ? value : "");
#else
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
#endif
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

// Takes the user's home away while it lives: HOME, and on Windows the
// profile folder the program falls back to.
struct ScopedNoHome {
    ScopedVariable home { "HOME", nullptr };
#ifdef _WIN32
    ScopedVariable profile { "USERPROFILE", nullptr };
#endif
};

} // namespace sonavell::testing
