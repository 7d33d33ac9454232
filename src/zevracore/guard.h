#pragma once
// Runs a module entry point so that no exception leaves it: running out of
// memory (or a thread that cannot start) becomes an error value.

#include <exception>
#include <new>

#include "common/error.h"

namespace sonavell::zevracore {

template<typename Function>
auto guarded(Function&& function) -> decltype(function())
{
    try {
        return function();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return failf("unexpected failure: {}", error.what());
    }
}

} // namespace sonavell::zevracore
