/*
 * Maps state files with POSIX calls. The writer opens or creates the file, sizes it with ftruncate
 * and maps it shared read-write. The reader maps it shared read-only and remembers its device and
 * inode, so it can tell a replaced file from the one it has mapped.
 */
#include "sim/published/mapped_state.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace published {

void *MappedWriter::mapFile(const std::string &path, std::size_t bytes, std::string &error)
{
    // No O_TRUNC: a view that has the file mapped must never find it shorter.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    void *map = MAP_FAILED;
    if (::ftruncate(fd, off_t(bytes)) == 0) {
        map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // Taken before close, which may set errno itself; when ftruncate failed, mmap was never tried
    // and this is ftruncate's error.
    const int saved = errno;
    ::close(fd);
    if (map == MAP_FAILED) {
        error = path + ": " + std::strerror(saved);
        return nullptr;
    }
    return map;
}

void MappedWriter::unmap()
{
    ::munmap(base, size);
}

void MappedReader::unmap()
{
    if (base != nullptr) {
        ::munmap(const_cast<void *>(base), size);
    }
    base = nullptr;
    size = 0;
}

bool MappedReader::mapFile(const std::string &path, std::size_t bytes)
{
    struct stat now;
    if (::stat(path.c_str(), &now) != 0) {
        unmap();
        return false;
    }
    // The same device and inode mean the existing mapping still shows the file at path, so nothing
    // is remapped.
    if (base != nullptr && uint64_t(now.st_dev) == device && uint64_t(now.st_ino) == inode) {
        return true;
    }
    unmap();
    // A file still shorter than a state is one its instrument is making.
    if (now.st_size < off_t(bytes)) {
        return false;
    }
    // The descriptor is closed right after mmap, and the mapping stays valid without it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void *map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        return false;
    }
    base = map;
    size = bytes;
    device = uint64_t(now.st_dev);
    inode = uint64_t(now.st_ino);
    return true;
}

} // namespace published
