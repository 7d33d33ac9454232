#pragma once
// Large hostile packages, built in memory from a few small pieces: audio
// sections past the size at which the reader inflates a section while it
// reads it, damaged in each way a gzip stream or its JSON can be, and a gzip
// bomb. They feed the corpus replay (written out when the tests run, so the
// repository holds no megabytes of seeds), the reader's tests and the unpack
// benchmark.
//
// Thread contract: free functions without shared state; call from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "zevracore/zevracore.h"

namespace sonavell::fuzz {

struct HostilePackage {
    std::string name; // usable as a file name
    zevracore::Bytes bytes;
};

// One valid package with a plain gzip audio section of more than a megabyte,
// then that package damaged in every way below, and the bomb. Every package
// but the first must fail to unpack.
std::vector<HostilePackage> largeHostilePackages();

// One gzip member (CRC and length right) whose text is prefix, `count`
// copies of unit, then suffix. Costs the time and memory of one unit, not of
// the text it inflates to.
zevracore::Bytes gzipOfRepeats(std::string_view prefix, std::string_view unit, size_t count, std::string_view suffix);

// A package whose audio section, about 2 MB of gzip, inflates to 2 GiB: one
// stem of Base64 "A"s, valid JSON and valid Base64 all the way, so only its
// size can refuse it.
zevracore::Bytes gzipBombPackage();

// `size` bytes from a fixed linear congruential sequence: incompressible
// enough for stems, and the same for the same seed on every machine.
zevracore::Bytes pseudoRandomBytes(size_t size, uint32_t seed);

} // namespace sonavell::fuzz
