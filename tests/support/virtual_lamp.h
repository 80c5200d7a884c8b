#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// The journal of a virtual UV source (veldra_uv_sim): one line per event.
class LampJournal
{
public:
    struct Line
    {
        qint64 us = 0; // CLOCK_MONOTONIC, microseconds
        QString kind;  // START, RX, TX, DROP, HANGUP, STOP
        QString text;
    };

    explicit LampJournal(const QString &path) : path(path) {}

    QString journalPath() const { return path; }
    // From here on only lines written later count (a lamp that served others before).
    void skipWritten() { skipped += rawJournal().size(); }
    QStringList rawJournal() const;
    std::vector<Line> journal() const;
    // "RX CNT1" style events of the given kinds, in journal order.
    QStringList events(const QStringList &kinds = {"RX", "TX"}) const;
    // What the lamp received, in order.
    QStringList commands() const;

private:
    QString path;
    int skipped = 0;
};

// The virtual UV source linked at <folder>/ports/COM3, writing its journal to
// <folder>/uv.journal, for as long as this object lives.
class VirtualLamp : public LampJournal
{
public:
    explicit VirtualLamp(const QString &folder, const QStringList &options = {});
    ~VirtualLamp();

    // Ends the lamp as the station's tools do; true when it ended cleanly
    // (exit 0, link removed).
    bool stop();

    QString link() const;

    bool started = false;
    QProcess process;

private:
    QString folder;
};

} // namespace testsupport
