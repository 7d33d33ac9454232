#pragma once
// Memory taken from the system in whole pages rather than from the heap, for
// big buffers whose untouched pages should cost nothing and whose used ranges
// can be handed back early.
//
// Thread contract: any thread; a mapping belongs to one owner.

#include <cstddef>

namespace sonavell::os {

std::size_t pageSize();

// `bytes` (a multiple of pageSize()) of fresh pages; nullptr when out of memory.
void* mapPages(std::size_t bytes);
// The mapping grown to `newBytes` with its contents, moved without copying
// where the system can; nullptr when out of memory, the old mapping intact.
void* growPages(void* pages, std::size_t oldBytes, std::size_t newBytes);
void unmapPages(void* pages, std::size_t bytes);

// Asks for huge pages behind a large mapping where the system offers them.
void adviseHugePages(void* pages, std::size_t bytes);
// Returns whole pages to the system; their contents are gone.
void discardPages(void* pages, std::size_t bytes);

} // namespace sonavell::os
