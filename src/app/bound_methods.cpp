#include "app/bound_methods.h"

#include <cstdio>
#include <cstdlib>

namespace sonavell::app {

void BoundMethodTable::add(std::string name, Handler handler)
{
    auto [_, inserted] = m_handlers.emplace(name, std::move(handler));
    if (!inserted) {
        // Two features claiming one name is a wiring mistake found at the first start.
        std::fprintf(stderr, "bound method %s registered twice\n", name.c_str());
        std::abort();
    }
}

ErrorOr<nlohmann::json> BoundMethodTable::dispatch(std::string_view name, const nlohmann::json& arguments) const
{
    auto found = m_handlers.find(name);
    if (found == m_handlers.end())
        return failf("unknown method {}", name);
    return found->second(arguments);
}

std::vector<std::string> BoundMethodTable::names() const
{
    std::vector<std::string> names;
    names.reserve(m_handlers.size());
    for (auto const& [name, _] : m_handlers)
        names.push_back(name);
    return names;
}

} // namespace sonavell::app
