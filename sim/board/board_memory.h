#pragma once

// The virtual board's memory: a row of bytes of the configured size, taken from
// the machine only where something other than zeros was written. Bytes never
// written read as zero.
//
// Memory is taken in pages of 2 MB, each its own allocation from the system
// (zero-filled by it, so nothing to clear; board_memory_posix.cpp,
// board_memory_windows.cpp).

#include <cstdint>
#include <memory>
#include <vector>

namespace wlpsim {

class BoardMemory
{
public:
    static constexpr uint64_t PageBytes = uint64_t(2) << 20;

    explicit BoardMemory(uint64_t bytes);

    uint64_t size() const { return bytes; }
    // Whether [address, address + length) lies inside the memory.
    bool contains(uint64_t address, uint64_t length) const;

    // Both expect a range inside the memory.
    void write(uint64_t address, const uint8_t *data, uint64_t length);
    void read(uint64_t address, uint8_t *out, uint64_t length) const;
    // FNV-1a 64 of the bytes of the range.
    uint64_t checksum(uint64_t address, uint64_t length) const;

    // Bytes of the machine's memory held for pages written so far.
    uint64_t residentBytes() const { return pagesHeld * PageBytes; }

private:
    struct FreePage
    {
        void operator()(uint8_t *p) const;
    };
    using Page = std::unique_ptr<uint8_t[], FreePage>;
    // A fresh page of zeros; throws std::bad_alloc when the system has none.
    static uint8_t *takePage();

    uint64_t bytes;
    std::vector<Page> pages;
    uint64_t pagesHeld = 0;
};

// FNV-1a, 64 bits.
constexpr uint64_t FnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t FnvPrime = 0x100000001b3ull;
uint64_t fnv1a(uint64_t hash, const uint8_t *data, uint64_t length);

} // namespace wlpsim
