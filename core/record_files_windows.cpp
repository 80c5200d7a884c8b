#include "core/record_files.h"

#include <windows.h>

namespace runrecord {
namespace {

std::wstring wide(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), int(utf8.size())).toStdWString();
}

std::string lastError()
{
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, 256, nullptr);
    return QString::fromWCharArray(text).trimmed().toStdString();
}

} // namespace

// The background writer's Windows file sinks take UTF-8 names (and open them
// wide), so a run folder under any name gets its record.
std::string writerFileName(const QString &path)
{
    return path.toUtf8().toStdString();
}

// Windows' rename() will not replace a file that exists; MoveFileEx will.
bool replaceFile(const std::string &name, const char *data, std::size_t size, std::string &why)
{
    const std::wstring target = wide(name);
    const std::wstring fresh = target + L".new";
    const HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = lastError();
        return false;
    }
    DWORD written = 0;
    const bool wrote = WriteFile(file, data, DWORD(size), &written, nullptr) && written == size;
    if (!wrote) {
        why = lastError();
    }
    CloseHandle(file);
    if (!wrote) {
        return false;
    }
    if (!MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        why = lastError();
        return false;
    }
    return true;
}

} // namespace runrecord
