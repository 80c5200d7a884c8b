#include "app/message_log_file.h"

#include <windows.h>

namespace messagelog {

// The background writer takes file names in UTF-8 on Windows.
std::string fileName(const QString &path)
{
    return path.toUtf8().toStdString();
}

void appendNow(const std::string &name, const QByteArray &line)
{
    const std::wstring wide = QString::fromUtf8(name.data(), int(name.size())).toStdWString();
    // Appending only, so the line lands at the end whoever else appends; others
    // may read the log meanwhile.
    const HANDLE file = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return; // no Log folder, or no right to write: the line is lost
    }
    DWORD written = 0;
    if (!::WriteFile(file, line.constData(), DWORD(line.size()), &written, nullptr)) {
        // Lost as well; nothing else to do with it.
    }
    ::CloseHandle(file);
}

} // namespace messagelog
