#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// Appends every Qt message to "Log/KESL_Log.txt" in the working directory, one
// line each, opening and closing the file per line. Debug and info lines are
// written by the background writer, so raising one never waits for the disk;
// warnings and worse are on disk, behind the lines before them, when the handler
// returns. A fatal message aborts. The handler takes no lock of its own.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
