#pragma once
// One fuzz input through the package reader: the three read operations over
// the bytes, both in memory and through a file descriptor, with checks that
// their results agree. Aborts on a broken invariant; returns 0 otherwise.

#include <cstddef>
#include <cstdint>

namespace sonavell::fuzz {

int readPackage(const uint8_t* data, size_t size);

} // namespace sonavell::fuzz
