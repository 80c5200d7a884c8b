#include "app/message_log_file.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace messagelog {

std::string fileName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

void appendNow(const std::string &name, const QByteArray &line)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return; // no Log folder, or no right to write: the line is lost
    }
    if (::write(fd, line.constData(), static_cast<std::size_t>(line.size())) < 0) {
        // Lost as well; nothing else to do with it.
    }
    ::close(fd);
}

} // namespace messagelog
