#include "sim/board/spd.h"

#include <cstring>

namespace wlpsim {

namespace {

bool powerOfTwo(uint64_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

int log2Exact(uint64_t v)
{
    return 63 - __builtin_clzll(v);
}

// DDR3 style: size = die capacity x (bus width / device width) x ranks.
bool encodeDdr3(uint64_t megabytes, uint8_t b[SpdBytes])
{
    if (!powerOfTwo(megabytes) || megabytes < 256 || megabytes > 131072)
        return false;
    // 64-bit bus of x8 devices: eight dies a rank. Dies of 32 MB (256 Mbit) to
    // 2048 MB (16 Gbit); beyond that more ranks, up to 8.
    uint64_t ranks = 1;
    while (megabytes / (8 * ranks) > 2048)
        ranks *= 2;
    const int die = log2Exact(megabytes / (8 * ranks)) - 5; // 32 MB << die

    const uint8_t bytes[SpdBytes] = {
        0x92,                            // 0: 176 bytes used, 256 total
        0x10,                            // 1: revision 1.0
        0x0B,                            // 2: DDR3 SDRAM
        0x03,                            // 3: SO-DIMM
        uint8_t(die & 0x0F),             // 4: 8 banks, die capacity
        0x19,                            // 5: 15 row, 10 column address bits
        0x00,                            // 6: 1.5 V
        uint8_t((ranks - 1) << 3 | 0x1), // 7: ranks, x8 devices
        0x03,                            // 8: 64-bit bus, no ECC
        0x52,                            // 9: fine time base
        0x01,                            // 10: medium time base dividend
        0x08,                            // 11: medium time base divisor
        0x0C,                            // 12: minimum cycle time
        0x00,                            // 13
        0x7E,                            // 14: CAS latencies
        0x00,                            // 15
        0x69,                            // 16: minimum CAS latency time
        0x78,                            // 17: minimum write recovery time
    };
    std::memcpy(b, bytes, SpdBytes);
    return true;
}

// DDR2 style: size = 2^(rows + columns) x banks x data width / 8 bytes.
bool encodeDdr2(uint64_t megabytes, uint8_t b[SpdBytes])
{
    if (!powerOfTwo(megabytes) || megabytes > 65536)
        return false;
    // 64-bit data width and 8 banks: 2^(rows + columns + 9) bits = 2^(rows + columns - 14) MB.
    const int addressBits = log2Exact(megabytes) + 14;
    int rows = addressBits - 10;
    if (rows > 16)
        rows = 16;
    const int columns = addressBits - rows;

    const uint8_t bytes[SpdBytes] = {
        0x80,             // 0: 128 bytes used
        0x08,             // 1: 256 bytes total
        0x08,             // 2: DDR2 SDRAM
        uint8_t(rows),    // 3: row address bits
        uint8_t(columns), // 4: column address bits
        0x60,             // 5: one rank, module height
        64,               // 6: data width
        0x00,             // 7
        0x05,             // 8: SSTL 1.8 V
        0x30,             // 9: cycle time
        0x45,             // 10: access time
        0x00,             // 11: no ECC
        0x82,             // 12: refresh rate
        0x08,             // 13: x8 devices
        0x00,             // 14
        0x00,             // 15
        0x0C,             // 16: burst lengths 4 and 8
        8,                // 17: banks per device
    };
    std::memcpy(b, bytes, SpdBytes);
    return true;
}

} // namespace

uint8_t spdAddress(uint32_t typeCode)
{
    return typeCode == 1 ? 0xA7 : 0xA5;
}

bool encodeSpd(uint32_t typeCode, uint64_t megabytes, uint8_t bytes[SpdBytes])
{
    return typeCode == 1 ? encodeDdr3(megabytes, bytes) : encodeDdr2(megabytes, bytes);
}

} // namespace wlpsim
