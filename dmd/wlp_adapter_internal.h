#pragma once

// What the three parts of the board adapter share: how a step reports, the lock
// and the frame geometry of the boards. Only the adapter's own sources include it.

#include "dmd/wlp_adapter.h"
#include "dmd/wlp_codes.h"

#include <glog/logging.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>

// Every step of the adapter is reported twice: on standard output for the operator's
// console and as an INFO record of the running log. The records carry the source file
// and line of the step, so the texts stay inline beside the step that says them.
#define SAY(text) std::fputs(text, stdout)
#define SAY_AND_LOG(text)                                                                          \
    do {                                                                                           \
        std::fputs(text, stdout);                                                                  \
        LOG(INFO) << text;                                                                         \
    } while (0)

namespace wlp_adapter_detail {

using Lock = std::lock_guard<std::recursive_mutex>;

// Frame geometry of the boards.
constexpr uint32_t kWidthType1 = 1920;
constexpr uint32_t kHeightType1 = 1080;
constexpr uint32_t kRowBytesType1 = 240;     // one converted row of a type 1 board
constexpr uint32_t kSlotRowBytesType1 = 256; // the same row as the board stores it
constexpr uint32_t kRowMarginType1 = 8;      // zero bytes on each side of a stored row
constexpr uint32_t kBitFrameType1 = kHeightType1 * kRowBytesType1;      // 259200
constexpr uint32_t kSlotPlaneType1 = kHeightType1 * kSlotRowBytesType1; // 276480
constexpr uint32_t kWidthType2 = 1024;
constexpr uint32_t kHeightType2 = 768;
constexpr uint32_t kBitFrameType2 = kWidthType2 * kHeightType2 / 8; // 98304
constexpr uint32_t kNoDmdType = 255;
constexpr uint32_t kFramesPerPass = 100;

// Input trigger mode of a segment once its display has been started by a trigger pair.
constexpr uint32_t kSegmentStarted = 8;

// Export 6 takes 32-bit board addresses and lengths: memory beyond that cannot be
// reached, so a larger module is used up to there and never wraps onto the prelude.
constexpr uint64_t kAddressableBytes = std::numeric_limits<uint32_t>::max();

constexpr double kMb = 1048576.0;

} // namespace wlp_adapter_detail
