#pragma once

// What the three parts of the board adapter share: how a step reports, the lock
// and the frame geometry of the boards. Only the adapter's own sources include it.

#include "dmd/wlp_adapter.h"
#include "dmd/wlp_codes.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <type_traits>

// Every step of the adapter is reported twice: on standard output for the operator's
// console and as an INFO record of the running log. The records carry the source file
// and line of the step, so the texts stay inline beside the step that says them.
//
// Both are handed to the process's background writer, which writes them on its own
// thread: a step, and above all a trigger, never waits for a console that is not
// read or a disk that is slow, and never writes anything while it holds the lock.
#define SAY(text) wlp_adapter_detail::say(text)
#define SAYF(...) wlp_adapter_detail::sayf(__VA_ARGS__)
#define RECORD wlp_adapter_detail::Record(__FILE__, __LINE__)
#define SAY_AND_LOG(text)                                                                          \
    do {                                                                                           \
        SAY(text);                                                                                 \
        RECORD << text;                                                                            \
    } while (0)

namespace wlp_adapter_detail {

using Lock = std::lock_guard<platform::PiMutex>;

// A text for the console.
void say(const char *text);
// A printf-formatted text for the console, byte for byte (a "%c" of a zero byte too).
void sayf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// One running-log record: the text is streamed in, and the record is handed to
// the writer, with the place of the step, when the statement ends.
class Record
{
public:
    Record(const char *source, int line) : source(source), line(line) {}
    ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    Record &operator<<(const char *piece)
    {
        text += piece;
        return *this;
    }
    Record &operator<<(const std::string &piece)
    {
        text += piece;
        return *this;
    }
    template <typename Integer, typename = std::enable_if_t<std::is_integral<Integer>::value>>
    Record &operator<<(Integer value)
    {
        text += std::to_string(value);
        return *this;
    }

private:
    const char *source;
    int line;
    std::string text;
};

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
