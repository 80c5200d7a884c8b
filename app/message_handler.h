#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// Appends every Qt message to "Log/KESL_Log.txt" in the working directory, one
// line each, opening and closing the file per message. A fatal message aborts.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
