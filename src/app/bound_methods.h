#pragma once
// The table of methods the page may call: name -> handler taking the page's
// argument list (a JSON array) and answering JSON or an error text, which the
// page receives as a rejected Promise.
//
// Feature classes register their methods with one line each:
//     table.bind("SaveToStore", settings, &SettingsBindings::SaveToStore);
// Parameters are decoded from the argument list by type (std::string, bool,
// whole numbers, doubles, nlohmann::json, containers of those). Trailing
// std::optional parameters may be left out or sent as null, so a method can
// gain an argument without breaking the callers that do not send it. The answer is
// encoded from the return type: void -> null, ErrorOr<void> -> null or the
// error, ErrorOr<T> -> T or the error, anything else -> its JSON form.
//
// Thread contract: add() and bind() before the shell runs (single thread);
// dispatch() from any number of threads at once afterwards.

#include "common/error.h"

#include <cstddef>
#include <functional>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavell::app {

// Whether the process was started for WebKitWebDriver (--automation): then a
// few extra methods that exist only for end-to-end tests are bound.
enum class AutomationHooks { Off, On };

template<typename T>
inline constexpr bool kIsOptional = false;
template<typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

class BoundMethodTable {
public:
    using Handler = std::function<ErrorOr<nlohmann::json>(const nlohmann::json& arguments)>;

    // Registers a handler; a name may be registered once.
    void add(std::string name, Handler handler);

    template<typename Object, typename Result, typename... Params>
    void bind(std::string name, Object& object, Result (Object::*method)(Params...))
    {
        add(name, [name, &object, method](const nlohmann::json& arguments) -> ErrorOr<nlohmann::json> {
            auto decoded = decodeArguments<std::decay_t<Params>...>(name, arguments);
            if (!decoded)
                return std::unexpected(decoded.error());
            return encodeAnswer<Result>([&] { return std::apply([&](auto&&... values) { return (object.*method)(std::move(values)...); }, std::move(*decoded)); });
        });
    }

    template<typename Object, typename Result, typename... Params>
    void bind(std::string name, const Object& object, Result (Object::*method)(Params...) const)
    {
        add(name, [name, &object, method](const nlohmann::json& arguments) -> ErrorOr<nlohmann::json> {
            auto decoded = decodeArguments<std::decay_t<Params>...>(name, arguments);
            if (!decoded)
                return std::unexpected(decoded.error());
            return encodeAnswer<Result>([&] { return std::apply([&](auto&&... values) { return (object.*method)(std::move(values)...); }, std::move(*decoded)); });
        });
    }

    // Runs the named method. Errors: "unknown method <name>", argument
    // decoding errors, and whatever the method answers.
    ErrorOr<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& arguments) const;

    bool contains(std::string_view name) const { return m_handlers.find(name) != m_handlers.end(); }
    std::vector<std::string> names() const;

private:
    // How many leading parameters a call must send; every one after them is optional.
    template<typename... Values>
    static constexpr std::size_t requiredArguments()
    {
        constexpr std::array<bool, sizeof...(Values)> optional{kIsOptional<Values>...};
        std::size_t required = 0;
        for (std::size_t i = 0; i < optional.size(); ++i) {
            if (!optional[i])
                required = i + 1;
        }
        return required;
    }

    template<typename Value>
    static Value decodeArgument(const nlohmann::json& arguments, std::size_t index)
    {
        if constexpr (kIsOptional<Value>) {
            if (index >= arguments.size() || arguments[index].is_null())
                return std::nullopt;
            return arguments[index].template get<typename Value::value_type>();
        } else {
            return arguments.at(index).template get<Value>();
        }
    }

    template<typename... Values>
    static ErrorOr<std::tuple<Values...>> decodeArguments(const std::string& method, const nlohmann::json& arguments)
    {
        constexpr std::size_t expected = sizeof...(Values);
        constexpr std::size_t required = requiredArguments<Values...>();
        static_assert(((kIsOptional<Values> ? 1 : 0) + ... + 0) == expected - required,
            "optional parameters of a bound method come after the required ones");
        if (!arguments.is_array())
            return failf("{}: arguments are not a list", method);
        if (arguments.size() < required || arguments.size() > expected) {
            if (required == expected)
                return failf("{}: expected {} argument(s), got {}", method, expected, arguments.size());
            return failf("{}: expected {} to {} argument(s), got {}", method, required, expected, arguments.size());
        }
        try {
            return [&]<std::size_t... Index>(std::index_sequence<Index...>) {
                return std::tuple<Values...>{decodeArgument<Values>(arguments, Index)...};
            }(std::index_sequence_for<Values...>{});
        } catch (nlohmann::json::exception const& error) {
            return failf("{}: bad argument: {}", method, error.what());
        }
    }

    template<typename Result, typename Call>
    static ErrorOr<nlohmann::json> encodeAnswer(Call&& call)
    {
        if constexpr (std::is_void_v<Result>) {
            call();
            return nlohmann::json(nullptr);
        } else if constexpr (std::is_same_v<Result, ErrorOr<void>>) {
            auto result = call();
            if (!result)
                return std::unexpected(result.error());
            return nlohmann::json(nullptr);
        } else if constexpr (requires { typename Result::value_type; typename Result::error_type; }) {
            auto result = call();
            if (!result)
                return std::unexpected(result.error());
            return nlohmann::json(std::move(*result));
        } else {
            return nlohmann::json(call());
        }
    }

    std::map<std::string, Handler, std::less<>> m_handlers;
};

} // namespace sonavell::app
