/*
 * Reads what a run leaves on disk: a CSV file as rows of fields, a JSON file's top-level object,
 * and the full paths of a runs folder's subfolders in name order. Each reader returns an empty
 * result when the file or folder cannot be read.
 */
#include "tests/support/run_files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace testsupport {

// Rows are split on '\n' alone, so a quoted field cannot span lines and a '\r' stays in the last
// field. For a,"b,""c""" the row is a and b,"c".
QVector<QStringList> readCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QVector<QStringList> rows;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Empty lines give no row at all, not a row with one empty field.
        if (line.isEmpty()) {
            continue;
        }
        QStringList fields;
        QString field;
        bool quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (quoted) {
                if (c == QLatin1Char('"') && i + 1 < line.size() &&
                    line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else if (c == QLatin1Char('"')) {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == QLatin1Char('"')) {
                quoted = true;
            } else if (c == QLatin1Char(',')) {
                fields << field;
                field.clear();
            } else {
                field += c;
            }
        }
        // The last field is added even when empty, so "a," gives two fields.
        fields << field;
        rows << fields;
    }
    return rows;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Invalid JSON, or a top level that is not an object, yields an empty object.
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList runFolders(const QString &runs)
{
    QStringList folders;
    for (const QString &name :
         QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        folders << QDir(runs).filePath(name);
    }
    return folders;
}

} // namespace testsupport
