#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace sonavell::fuzz {

// An anonymous in-memory file, so fuzzing never touches the disk.
MemoryFile::MemoryFile(std::span<const uint8_t> bytes)
{
    m_fd = memfd_create("zevra-fuzz", MFD_CLOEXEC);
    if (m_fd < 0)
        return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    path = "/proc/self/fd/" + std::to_string(m_fd);
}

MemoryFile::~MemoryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace sonavell::fuzz
