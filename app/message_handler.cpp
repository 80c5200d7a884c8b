#include "app/message_handler.h"

#include "platform/background_writer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A message raised while this thread is in the handler (by the file or the
// writer themselves) would tear a line apart: it is dropped.
thread_local bool insideHandler = false;

// How long a warning waits for the ordinary lines before it. Past that (a disk
// that hangs) it is written anyway, before them, rather than hold up its thread.
constexpr std::chrono::seconds kOrderWait(2);

QString lineFor(QtMsgType type, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: %1").arg(message);
    case QtInfoMsg:
        return QStringLiteral("Info: %1").arg(message);
    case QtWarningMsg:
        return QStringLiteral("Warning: %1").arg(message);
    case QtCriticalMsg:
        return QStringLiteral("Critical: %1").arg(message);
    case QtFatalMsg:
        return QStringLiteral("Fatal: %1").arg(message);
    }
    return message;
}

// One write of the whole line, appended: lines from several threads never mix.
void appendNow(const std::string &path, const QByteArray &line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return; // no Log folder, or no right to write: the line is lost
    }
    if (::write(fd, line.constData(), static_cast<std::size_t>(line.size())) < 0) {
        // Lost as well; nothing else to do with it.
    }
    ::close(fd);
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!insideHandler) {
        insideHandler = true;
        // The log is named from the working directory of this moment.
        const std::string path =
            QFile::encodeName(QDir::current().absoluteFilePath(QStringLiteral("Log/KESL_Log.txt")))
                .toStdString();
        const QByteArray line = (lineFor(type, message) + QLatin1Char('\n')).toLocal8Bit();
        platform::BackgroundWriter &writer = platform::BackgroundWriter::instance();
        if (type == QtDebugMsg || type == QtInfoMsg) {
            // Ordinary lines are written by the background writer: whoever raises
            // one never waits for the disk.
            writer.append(path, std::string(line.constData(), std::size_t(line.size())));
        } else {
            // Warnings and worse are on disk when the handler returns, behind the
            // ordinary lines raised before them.
            writer.waitWritten(writer.file(path), kOrderWait);
            appendNow(path, line);
        }
        insideHandler = false;
    }
    if (type == QtFatalMsg) {
        std::abort();
    }
}
