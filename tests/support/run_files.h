#pragma once

// Reading a run record's files back in tests.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace testsupport {

// The rows of a CSV file, each split into its fields (quoted fields unquoted);
// empty when the file cannot be read.
QVector<QStringList> readCsv(const QString &path);

// The object in a JSON file; empty when the file cannot be read or parsed.
QJsonObject readJson(const QString &path);

// The folders under `runs`, oldest name first.
QStringList runFolders(const QString &runs);

} // namespace testsupport
