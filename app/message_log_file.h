#pragma once

// The message log's file as the system names and writes it: the same name for
// the background writer's ordinary lines and for the lines written at once.

#include <QByteArray>
#include <QString>

#include <string>

namespace messagelog {

// `path` as the background writer's append() takes it.
std::string fileName(const QString &path);

// Appends `line` to the file `name` (from fileName()) in one write: lines from
// several threads never mix. Nothing is written where the file cannot be
// opened, and no folder is made.
void appendNow(const std::string &name, const QByteArray &line);

} // namespace messagelog
