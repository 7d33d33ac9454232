#include "support/listening.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <fmt/format.h>

namespace sonavell::testing {

// The same answer as the Linux table's: IPv4 listeners only, each address as
// the hexadecimal of its bytes in memory order ("0100007F" for 127.0.0.1).
std::vector<std::string> listeningAddresses(int port)
{
    std::vector<std::string> addresses;
    std::vector<unsigned char> table;
    ULONG size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        table.resize(size);
        DWORD result = ::GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR)
            break;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            return addresses;
    }
    if (table.empty())
        return addresses;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const auto& row = rows->table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port)
            addresses.push_back(fmt::format("{:08X}", row.dwLocalAddr));
    }
    return addresses;
}

} // namespace sonavell::testing
