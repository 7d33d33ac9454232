#pragma once
// What the server needs to know of a package it receives: its configuration
// (as the catalogue's JSON record) and its cover.

#include "common/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace sonavell::devserver {

struct PackageSummary {
    nlohmann::json config;
    std::vector<std::uint8_t> cover;
};

// Reads the whole package, audio included, and checks that every stem the
// configuration names is present, so the catalogue only offers packages the
// player can load.
ErrorOr<PackageSummary> inspectPackage(std::span<const std::uint8_t> package);

} // namespace sonavell::devserver
