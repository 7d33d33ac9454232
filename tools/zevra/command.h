#pragma once
// The zevra tool's commands. Each command is one function in its own file
// and one line in the table in main.cpp.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace sonavell::zevra {

// Arguments after the command name.
using Args = std::span<const std::string_view>;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(Args args);
};

int runInfo(Args args);
int runTiming(Args args);
int runPack(Args args);
int runRender(Args args);
int runValidate(Args args);

// Splits "--name value" options from positional arguments. Flags listed in
// booleanFlags take no value.
struct ParsedArgs {
    std::vector<std::pair<std::string_view, std::string_view>> options;
    std::vector<std::string_view> positional;
    std::optional<std::string_view> option(std::string_view name) const;
    bool flag(std::string_view name) const;
};
ErrorOr<ParsedArgs> parseArgs(Args args, std::span<const std::string_view> valueOptions,
    std::span<const std::string_view> booleanFlags);

// Prints an error's text on stderr and gives the failure status.
int reportFailure(const Error& error);
int reportUsage(std::string_view usage);

} // namespace sonavell::zevra
