#pragma once

// A file opened for reading, for the board's image conversion: one
// implementation per platform (read_only_file_posix.cpp, read_only_file_windows.cpp).

#include <cstddef>
#include <cstdint>

namespace wlpsim {

class ReadOnlyFile
{
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // Opens the regular file at `path` (the system's 8-bit file name, as the
    // board library takes it); false for anything else or a file that cannot be read.
    bool open(const char *path);
    // Its size in bytes when opened.
    uint64_t size() const { return bytes; }
    // Reads up to `length` bytes from where the last read ended; 0 at the end of
    // the file or on an error.
    std::size_t read(uint8_t *out, std::size_t length);

private:
    std::intptr_t native = -1; // the descriptor, or the HANDLE on Windows
    uint64_t bytes = 0;
};

} // namespace wlpsim
