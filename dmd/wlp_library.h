#pragma once

// The DMD controller board's library "wlp_dll": its entry points, written once.
// The library exports them by number: the Windows DLL as ordinal N, a build for
// Linux as the C symbol wlp_export_N (dmd/wlp_entry_point.h). The board adapter
// reaches them only through a WlpLibrary table, so tests can hand it a table of
// fakes in-process.

#include <cstdint>

// X(number, member, result, parameters)
#define WLP_ENTRY_POINTS(X)                                                                        \
    X(1, open, uint32_t, (int32_t index, int64_t * handle, uint8_t * firmwareRunning))             \
    X(3, command, uint32_t, (int64_t handle, uint32_t code, uint32_t * param))                     \
    X(4, query, uint32_t, (int64_t handle, uint32_t what, uint32_t * value))                       \
    X(5, close, uint32_t, (int64_t handle))                                                        \
    X(6, loadFrames, uint32_t,                                                                     \
      (int64_t handle, const uint8_t *buffer, uint32_t start, uint32_t length))                    \
    X(15, convertImage, uint8_t *,                                                                 \
      (const char *path, int32_t width, int32_t height, uint8_t bitMask, uint8_t *out))            \
    X(19, downloadFirmware, int32_t, (int64_t handle, int32_t zero))                               \
    X(20, reloadDevice, int32_t, (int64_t handle))                                                 \
    X(23, firmwareVersion, int32_t, (uint16_t * text))                                             \
    X(25, setFrequency, uint32_t,                                                                  \
      (int64_t handle, uint32_t gray, uint32_t activeUs, uint32_t blankUs))                        \
    X(30, triggerExtension, uint32_t,                                                              \
      (int64_t handle, int32_t delayTicks, uint8_t flag, uint32_t widthTicks, int32_t frameCount))

// The library's own declarations (what a board library exports).
extern "C" {
#define WLP_DECLARE_EXPORT(number, member, result, parameters)                                     \
    result wlp_export_##number parameters;
WLP_ENTRY_POINTS(WLP_DECLARE_EXPORT)
#undef WLP_DECLARE_EXPORT
}

// One function pointer per entry point; null until resolved.
struct WlpLibrary
{
#define WLP_TABLE_MEMBER(number, member, result, parameters) result(*member) parameters = nullptr;
    WLP_ENTRY_POINTS(WLP_TABLE_MEMBER)
#undef WLP_TABLE_MEMBER

    // True when every entry point is there.
    bool complete() const;
};

// Loads the board library (by default "wlp_dll", found through the platform's library
// search: libwlp_dll.so on LD_LIBRARY_PATH, wlp_dll.dll on the DLL search path of
// Windows) and resolves every entry point. When the library cannot be loaded, or
// lacks an entry point, the table comes back incomplete; the board then counts as
// one that cannot be opened.
WlpLibrary loadWlpLibrary(const char *name = "wlp_dll");
