#pragma once

// The serial-presence-detect bytes of the virtual board's memory module, read by
// the board adapter over the I2C commands to learn the memory size.
//
// A type 1 board (".95") carries a DDR3-style module at I2C address 0xA7: die
// capacity in byte 4 (low nibble), device width and ranks in byte 7, bus width
// in byte 8. Every other type carries a DDR2-style module at 0xA5: row and
// column address bits in bytes 3 and 4, data width in byte 6, banks in byte 17.

#include <cstdint>

namespace wlpsim {

constexpr int SpdBytes = 18;

// I2C address of the memory module of a board of this DMD type code.
uint8_t spdAddress(uint32_t typeCode);

// Fills the module bytes that describe `megabytes` of memory for a board of this
// type code. False when the size has no encoding: type 1 takes powers of two
// from 256 MB to 131072 MB, the others powers of two from 1 MB to 65536 MB.
bool encodeSpd(uint32_t typeCode, uint64_t megabytes, uint8_t bytes[SpdBytes]);

} // namespace wlpsim
