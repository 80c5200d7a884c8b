#pragma once

// The virtual board's memory: a row of bytes of the configured size, taken from
// the machine only where something other than zeros was written. Bytes never
// written read as zero.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace wlpsim {

class BoardMemory
{
public:
    static constexpr uint64_t PageBytes = uint64_t(1) << 20;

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
        void operator()(uint8_t *p) const { std::free(p); }
    };
    using Page = std::unique_ptr<uint8_t[], FreePage>;

    uint64_t bytes;
    std::vector<Page> pages;
    uint64_t pagesHeld = 0;
};

// FNV-1a, 64 bits.
constexpr uint64_t FnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t FnvPrime = 0x100000001b3ull;
uint64_t fnv1a(uint64_t hash, const uint8_t *data, uint64_t length);

} // namespace wlpsim
