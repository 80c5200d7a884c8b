#include "app/message_handler.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdlib>
#include <mutex>

namespace {

// One writer at a time, so that lines from two threads never interleave.
std::recursive_mutex logMutex;
thread_local bool insideHandler = false;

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
    {
        std::lock_guard<std::recursive_mutex> lock(logMutex);
        // A message raised while a line is being written (by the file or the
        // stream themselves) would tear that line apart: it is dropped.
        if (!insideHandler) {
            insideHandler = true;
            QFile file(QStringLiteral("Log/KESL_Log.txt"));
            file.open(QIODevice::WriteOnly | QIODevice::Append);
            {
                QTextStream out(&file);
                out << lineFor(type, message) << Qt::endl;
            }
            file.close();
            insideHandler = false;
        }
    }
    if (type == QtFatalMsg) {
        std::abort();
    }
}
