#pragma once
// Errors as values. Every fallible operation returns ErrorOr<T>; no exception
// crosses a module boundary. Error texts are the system's own messages
// ("failed to unpack zevra file: ...") built where the failure is known.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace sonavell {

// What a caller may act on, beside the text it shows or logs. Most errors are
// only reported and stay Other; a caller that must tell one case from the rest
// asks for its kind, never compares its text.
enum class ErrorKind {
    Other,
    // The server refused the access token (its text is "Unauthorized").
    Unauthorized,
    // A server answered with a status the caller does not accept.
    BadStatus,
    // A reader has no bytes left.
    EndOfFile,
};

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : m_message(std::move(message)) {}
    Error(ErrorKind kind, std::string message)
        : m_message(std::move(message))
        , m_kind(kind)
    {
    }

    template<typename... Args>
    static Error format(fmt::format_string<Args...> pattern, Args&&... args)
    {
        return Error(fmt::format(pattern, std::forward<Args>(args)...));
    }

    // The text of an inner error wrapped in a context pattern with one "{}",
    // so the caller's message says what it was doing and the inner one why it
    // failed: Error::wrap("failed to unpack zevra file: {}", inner).
    // The wrapped error keeps the inner one's kind.
    static Error wrap(fmt::format_string<const std::string&> pattern, const Error& inner)
    {
        return Error(inner.m_kind, fmt::format(pattern, inner.message()));
    }

    const std::string& message() const { return m_message; }
    ErrorKind kind() const { return m_kind; }
    bool is(ErrorKind kind) const { return m_kind == kind; }
    bool operator==(const Error&) const = default;

private:
    std::string m_message;
    ErrorKind m_kind = ErrorKind::Other;
};

template<typename T = void>
using ErrorOr = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) { return std::unexpected(Error(kind, std::move(message))); }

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
