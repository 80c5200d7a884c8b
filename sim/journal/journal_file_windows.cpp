#include "sim/journal/journal_file.h"

#include <windows.h>

namespace simjournal {

std::FILE *openForAppending(const std::string &path)
{
    // Binary: in text mode the C library would write every line feed as CR LF.
    // N: the handle is not inherited.
    return std::fopen(path.c_str(), "abN");
}

void appendToFile(const char *path, const std::string &text)
{
    // FILE_APPEND_DATA alone: every write goes to the end of the file as it is then.
    const HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace simjournal
