#pragma once
// Errors as values. Every fallible operation returns ErrorOr<T>; no exception
// crosses a module boundary. Error texts are the system's own messages
// ("failed to unpack zevra file: ...") built where the failure is known.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace sonavell {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : m_message(std::move(message)) {}

    template<typename... Args>
    static Error format(fmt::format_string<Args...> pattern, Args&&... args)
    {
        return Error(fmt::format(pattern, std::forward<Args>(args)...));
    }

    // The text of an inner error wrapped in a context pattern with one "{}",
    // so the caller's message says what it was doing and the inner one why it
    // failed: Error::wrap("failed to unpack zevra file: {}", inner).
    static Error wrap(fmt::format_string<const std::string&> pattern, const Error& inner)
    {
        return Error(fmt::format(pattern, inner.message()));
    }

    const std::string& message() const { return m_message; }
    bool operator==(const Error&) const = default;

private:
    std::string m_message;
};

template<typename T = void>
using ErrorOr = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

template<typename... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> pattern, Args&&... args)
{
    return std::unexpected(Error::format(pattern, std::forward<Args>(args)...));
}

} // namespace sonavell

// TRY(expr): evaluates an ErrorOr; on error returns it from the enclosing
// function, otherwise yields the value (GNU statement expression).
#define TRY(expr)                                                   \
    ({                                                              \
        auto&& _try_result = (expr);                                \
        if (!_try_result.has_value())                               \
            return std::unexpected(std::move(_try_result).error()); \
        std::move(_try_result).value();                             \
    })
