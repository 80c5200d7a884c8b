/*
 * Holds the writer and reader halves of the sequence lock that guards each published state file,
 * built on the per-platform mapFile and unmap. The writer's open clears everything past the header
 * and stamps magic, version and size inside one beginWrite/endWrite pair, and later changes use
 * the same pair. The reader's read remaps when needed, copies the whole state while the counter is
 * even and unchanged, then checks the copy's header.
 */
#include "sim/published/mapped_state.h"

#include <atomic>
#include <cstring>
#include <thread>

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
    void *map = mapFile(path, bytes, error);
    if (map == nullptr) {
        return false;
    }
    base = map;
    size = bytes;

    // The counter keeps whatever value the file held, so a view that already maps a reused file
    // sees it odd while it is being cleared, and retries.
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
        unmap();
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
    // Or-ing 1 first makes the result even whatever the counter held: 4 becomes 5 after beginWrite
    // and ends as 6, and 4 with no beginWrite also ends as 6.
    seq.store((seq.load(std::memory_order_relaxed) | 1u) + 1u, std::memory_order_release);
}

MappedReader::~MappedReader()
{
    unmap();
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
            std::this_thread::yield();
            continue;
        }
        std::memcpy(out, base, bytes);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A changed counter means a write overlapped the copy, for example 6 before and 7 or 8
        // now, so the copy is not kept.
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
