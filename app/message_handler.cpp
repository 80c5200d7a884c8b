#include "app/message_handler.h"

#include "app/message_log_file.h"
#include "platform/background_writer.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <string>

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

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!insideHandler) {
        insideHandler = true;
        // The log is named from the working directory of this moment.
        const std::string path = messagelog::fileName(
            QDir::current().absoluteFilePath(QStringLiteral("Log/KESL_Log.txt")));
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
            messagelog::appendNow(path, line);
        }
        insideHandler = false;
    }
    if (type == QtFatalMsg) {
        std::abort();
    }
}
