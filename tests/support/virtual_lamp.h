#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// The virtual UV source (veldra_uv_sim) linked at <folder>/ports/COM3, writing
// its journal to <folder>/uv.journal, for as long as this object lives.
class VirtualLamp
{
public:
    struct Line
    {
        qint64 us = 0; // CLOCK_MONOTONIC, microseconds
        QString kind;  // START, RX, TX, DROP, STOP
        QString text;
    };

    explicit VirtualLamp(const QString &folder, const QStringList &options = {});
    ~VirtualLamp();

    // Ends the lamp as the station's tools do; true when it ended cleanly
    // (exit 0, link removed).
    bool stop();

    QString link() const;
    QString journalPath() const;
    QStringList rawJournal() const;
    std::vector<Line> journal() const;
    // The lines of a lamp's journal file (none when it cannot be read).
    static std::vector<Line> readJournal(const QString &path);
    // "RX CNT1" style events of the given kinds, in journal order.
    QStringList events(const QStringList &kinds = {"RX", "TX"}) const;
    // What the lamp received, in order.
    QStringList commands() const;

    bool started = false;
    QProcess process;

private:
    QString folder;
};

} // namespace testsupport
