#include <algorithm>

#include "zevra/command.h"

namespace sonavell::zevra {

std::optional<std::string_view> ParsedArgs::option(std::string_view name) const
{
    std::optional<std::string_view> value;
    for (const auto& [key, text] : options)
        if (key == name)
            value = text;
    return value;
}

bool ParsedArgs::flag(std::string_view name) const { return option(name).has_value(); }

ErrorOr<ParsedArgs> parseArgs(Args args, std::span<const std::string_view> valueOptions,
    std::span<const std::string_view> booleanFlags)
{
    ParsedArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--") {
            parsed.positional.insert(parsed.positional.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (!arg.starts_with("--") || arg.size() == 2) {
            parsed.positional.push_back(arg);
            continue;
        }
        std::string_view name = arg.substr(2);
        std::optional<std::string_view> inlineValue;
        if (auto eq = name.find('='); eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (std::ranges::find(booleanFlags, name) != booleanFlags.end()) {
            if (inlineValue)
                return failf("option --{} takes no value", name);
            parsed.options.emplace_back(name, "");
        } else if (std::ranges::find(valueOptions, name) != valueOptions.end()) {
            if (inlineValue) {
                parsed.options.emplace_back(name, *inlineValue);
            } else {
                if (i + 1 >= args.size())
                    return failf("option --{} needs a value", name);
                parsed.options.emplace_back(name, args[++i]);
            }
        } else {
            return failf("unknown option --{}", name);
        }
    }
    return parsed;
}

int reportFailure(const Error& error)
{
    std::fprintf(stderr, "%s\n", error.message().c_str());
    return kExitFailure;
}

int reportUsage(std::string_view usage)
{
    std::fprintf(stderr, "usage: zevra %.*s\n", static_cast<int>(usage.size()), usage.data());
    return kExitUsage;
}

} // namespace sonavell::zevra
