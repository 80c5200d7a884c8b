#include "sim/published/mapped_state.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace published {

namespace {

Header &headerAt(void *base)
{
    return *static_cast<Header *>(base);
}

const Header &headerAt(const void *base)
{
    return *static_cast<const Header *>(base);
}

// A writer holds the counter odd for a few microseconds; a reader that keeps
// finding it changing gives up for this refresh rather than spin.
constexpr int ReadAttempts = 200;

} // namespace

MappedWriter::~MappedWriter()
{
    close();
}

bool MappedWriter::open(const std::string &path, std::size_t bytes, const char *magic,
                        std::string &error)
{
    close();
    // No O_TRUNC: a view that has the file mapped must never find it shorter.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    void *map = MAP_FAILED;
    if (::ftruncate(fd, off_t(bytes)) == 0) {
        map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    const int saved = errno;
    ::close(fd);
    if (map == MAP_FAILED) {
        error = path + ": " + std::strerror(saved);
        return false;
    }
    base = map;
    size = bytes;

    Header &header = headerAt(base);
    beginWrite();
    std::memset(static_cast<char *>(base) + sizeof(Header), 0, bytes - sizeof(Header));
    std::memcpy(header.magic, magic, sizeof header.magic);
    header.version = Version;
    header.bytes = uint32_t(bytes);
    endWrite();
    return true;
}

void MappedWriter::close()
{
    if (base != nullptr) {
        ::munmap(base, size);
    }
    base = nullptr;
    size = 0;
}

void MappedWriter::beginWrite()
{
    std::atomic<uint32_t> &seq = headerAt(base).seq;
    seq.store(seq.load(std::memory_order_relaxed) | 1u, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void MappedWriter::endWrite()
{
    std::atomic<uint32_t> &seq = headerAt(base).seq;
    seq.store((seq.load(std::memory_order_relaxed) | 1u) + 1u, std::memory_order_release);
}

MappedReader::~MappedReader()
{
    unmap();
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
    if (base != nullptr && now.st_dev == device && now.st_ino == inode) {
        return true;
    }
    unmap();
    // A file still shorter than a state is one its instrument is making.
    if (now.st_size < off_t(bytes)) {
        return false;
    }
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
    device = now.st_dev;
    inode = now.st_ino;
    return true;
}

bool MappedReader::read(const std::string &path, std::size_t bytes, const char *magic, void *out)
{
    if (!mapFile(path, bytes)) {
        return false;
    }
    const Header &header = headerAt(base);
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        const uint32_t before = header.seq.load(std::memory_order_acquire);
        if (before & 1u) {
            sched_yield();
            continue;
        }
        std::memcpy(out, base, bytes);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (header.seq.load(std::memory_order_relaxed) != before) {
            continue;
        }
        const Header &copy = headerAt(static_cast<const void *>(out));
        return std::memcmp(copy.magic, magic, sizeof copy.magic) == 0 && copy.version == Version &&
               copy.bytes == bytes;
    }
    return false;
}

} // namespace published
