/*
 * Runs the lamp simulator as a child process for a test and reads its journal back. The
 * constructor starts it with a link path and a journal path under the given folder. Every journal
 * query rereads the file and splits each non-empty line into a time, a kind and a text. events and
 * commands then filter those lines.
 */
#include "tests/support/virtual_lamp.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

VirtualLamp::VirtualLamp(const QString &folder, const QStringList &options) : folder(folder)
{
    QDir(folder).mkpath(QStringLiteral("ports"));
    process.setProgram(qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/veldra_uv_sim"));
    process.setArguments(
        QStringList({"--link", link(), "--journal", journalPath(), "--exit-with-parent"}) +
        options);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    // started holds only when the process starts and the link at ports/COM3 appears as a symbolic
    // link, each within 5 s.
    started = process.waitForStarted(5000) &&
              waitFor([&] { return QFileInfo(link()).isSymLink(); }, 5000);
}

VirtualLamp::~VirtualLamp()
{
    // Only a lamp that is still running is killed, so after a successful stop this does nothing.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool VirtualLamp::stop()
{
    process.terminate();
    // Clean means a normal exit with code 0, and the link already gone by the time it ended.
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0 && !QFileInfo(link()).isSymLink();
}

QString VirtualLamp::link() const
{
    return QDir(folder).filePath(QStringLiteral("ports/COM3"));
}

QString VirtualLamp::journalPath() const
{
    return QDir(folder).filePath(QStringLiteral("uv.journal"));
}

namespace {

QStringList journalLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    // Empty entries are dropped, such as the one after a final newline.
    lines.removeAll(QString());
    return lines;
}

} // namespace

QStringList VirtualLamp::rawJournal() const
{
    return journalLines(journalPath());
}

std::vector<VirtualLamp::Line> VirtualLamp::journal() const
{
    return readJournal(journalPath());
}

std::vector<VirtualLamp::Line> VirtualLamp::readJournal(const QString &path)
{
    std::vector<Line> lines;
    for (const QString &line : journalLines(path)) {
        const int first = line.indexOf(QLatin1Char(' '));
        const int second = line.indexOf(QLatin1Char(' '), first + 1);
        Line j;
        // "120 RX CNT1" gives us 120, kind "RX" and text "CNT1". With no second space, as in "5
        // START", the rest of the line is the kind and the text stays empty.
        j.us = line.left(first).toLongLong();
        j.kind = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
        j.text = second < 0 ? QString() : line.mid(second + 1);
        lines.push_back(j);
    }
    return lines;
}

QStringList VirtualLamp::events(const QStringList &kinds) const
{
    QStringList out;
    for (const Line &j : journal()) {
        if (kinds.contains(j.kind)) {
            // A line without text shows its kind alone, for example "START" rather than "START ".
            out << (j.text.isEmpty() ? j.kind : j.kind + QLatin1Char(' ') + j.text);
        }
    }
    return out;
}

QStringList VirtualLamp::commands() const
{
    QStringList out;
    for (const Line &j : journal()) {
        if (j.kind == QLatin1String("RX")) {
            out << j.text;
        }
    }
    return out;
}

} // namespace testsupport
