/*
 * A board memory whose pages are taken only when non-zero data is written to them. Untaken pages
 * read as zeros. The checksum runs FNV-1a over a range, counting untaken pages as zero bytes
 * without storing them. Read, write and checksum split a range at page boundaries and index pages
 * unchecked, so callers first test the range with contains.
 */
#include "sim/board/board_memory.h"

#include <algorithm>
#include <cstring>

namespace wlpsim {

namespace {

bool allZero(const uint8_t *data, uint64_t length)
{
    // Compare in words where it can, then the remainder.
    uint64_t i = 0;
    // memcpy into a word avoids reading misaligned data.
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word != 0)
            return false;
    }
    for (; i < length; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

} // namespace

// Takes the running hash in, so a checksum can carry on from one page's chunk to the next.
uint64_t fnv1a(uint64_t hash, const uint8_t *data, uint64_t length)
{
    for (uint64_t i = 0; i < length; ++i) {
        hash ^= data[i];
        hash *= FnvPrime;
    }
    return hash;
}

// Rounded up: bytes = PageBytes + 1 gives 2 pages.
BoardMemory::BoardMemory(uint64_t bytes)
    : bytes(bytes), pages(std::size_t((bytes + PageBytes - 1) / PageBytes))
{
}

bool BoardMemory::contains(uint64_t address, uint64_t length) const
{
    // Subtracting instead of adding avoids overflow in address + length. An empty range at address
    // == bytes passes.
    return address <= bytes && length <= bytes - address;
}

void BoardMemory::write(uint64_t address, const uint8_t *data, uint64_t length)
{
    while (length > 0) {
        const uint64_t index = address / PageBytes;
        const uint64_t offset = address % PageBytes;
        // With offset = PageBytes - 3 and length = 10, the first chunk is 3 bytes and the next 7.
        const uint64_t chunk = std::min(length, PageBytes - offset);
        Page &page = pages[std::size_t(index)];
        if (!page) {
            // Zeros written to a page never taken cost nothing: it reads as zero.
            if (!allZero(data, chunk)) {
                page.reset(takePage());
                ++pagesHeld;
            }
        }
        // A page left untaken here means the chunk was all zeros, which reads back the same.
        if (page)
            std::memcpy(page.get() + offset, data, chunk);
        address += chunk;
        data += chunk;
        length -= chunk;
    }
}

void BoardMemory::read(uint64_t address, uint8_t *out, uint64_t length) const
{
    while (length > 0) {
        const uint64_t index = address / PageBytes;
        const uint64_t offset = address % PageBytes;
        const uint64_t chunk = std::min(length, PageBytes - offset);
        const Page &page = pages[std::size_t(index)];
        if (page)
            std::memcpy(out, page.get() + offset, chunk);
        else
            std::memset(out, 0, chunk);
        address += chunk;
        out += chunk;
        length -= chunk;
    }
}

uint64_t BoardMemory::checksum(uint64_t address, uint64_t length) const
{
    uint64_t hash = FnvOffset;
    while (length > 0) {
        const uint64_t index = address / PageBytes;
        const uint64_t offset = address % PageBytes;
        const uint64_t chunk = std::min(length, PageBytes - offset);
        const Page &page = pages[std::size_t(index)];
        if (page) {
            hash = fnv1a(hash, page.get() + offset, chunk);
        } else {
            // XOR with 0 leaves the hash unchanged, so this matches fnv1a over real zeros, and the
            // result equals the checksum of what read returns.
            for (uint64_t i = 0; i < chunk; ++i) // a zero byte leaves only the multiplication
                hash *= FnvPrime;
        }
        address += chunk;
        length -= chunk;
    }
    return hash;
}

} // namespace wlpsim
