/*
 * Opens a disk file for sequential reading while others may still read, write or delete it, and
 * reads it in calls of at most 2^30 bytes.
 */
#include "sim/board/read_only_file.h"

#include <algorithm>

#include <windows.h>

namespace wlpsim {

namespace {

HANDLE handleOf(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

} // namespace

ReadOnlyFile::~ReadOnlyFile()
{
    if (handleOf(native) != INVALID_HANDLE_VALUE)
        CloseHandle(handleOf(native));
}

bool ReadOnlyFile::open(const char *path)
{
    // The ANSI file name, as the board maker's library takes it; a folder does not open.
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Stored before the checks so the destructor closes the handle even when open returns false.
    native = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0)
        return false;
    bytes = uint64_t(size.QuadPart);
    return true;
}

std::size_t ReadOnlyFile::read(uint8_t *out, std::size_t length)
{
    DWORD got = 0;
    // ReadFile takes a DWORD count, so a longer request is cut to 2^30 bytes and the caller reads
    // the rest in later calls; at the end of the file got is 0.
    const DWORD chunk = DWORD(std::min<std::size_t>(length, 1u << 30));
    if (!ReadFile(handleOf(native), out, chunk, &got, nullptr))
        return 0;
    return got;
}

} // namespace wlpsim
