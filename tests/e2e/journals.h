#pragma once

// What the virtual station's instruments wrote into their journals in one
// working directory: board.journal, stage.journal and uv.journal. The
// end-to-end tests read a station of their own through it, and the Windows
// run's check (check_windows_run) the folder the Windows build ran in.

#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace e2e {

struct StageCall
{
    qint64 us = 0; // when the call returned
    qint64 tookUs = 0;
    QString call; // e.g. "LSX_MoveRel"
    QStringList args;
    double x = 0, y = 0; // position after the call
};

struct BoardEvent
{
    qint64 us = 0;
    QString event; // e.g. "STEP", "LOAD", "CMD"
    QMap<QString, QString> fields;
};

struct UvEvent
{
    qint64 us = 0;
    QString kind; // "RX", "TX", ...
    QString text;
};

// One exposure as the board shows it: the mask's step and the black frame's.
struct Exposure
{
    int mask = -1;       // index of the mask in the downloaded list
    qint64 onUs = 0;     // the mask's trigger
    qint64 offUs = 0;    // the black frame's trigger
    double x = 0, y = 0; // where the stage stood
};

class Journals
{
public:
    // `libraryClockOffsetUs` is added to the board's and the stage's stamps: what
    // puts them beside the lamp's CLOCK_MONOTONIC when the libraries stamp with
    // another clock (the Windows build's under Wine stamp with
    // CLOCK_MONOTONIC_RAW; veldra_journal_clock_check measures the offset).
    explicit Journals(const QString &folder = QString(), qint64 libraryClockOffsetUs = 0)
        : folder(folder), libraryOffsetUs(libraryClockOffsetUs)
    {
    }

    QVector<StageCall> stageCalls() const;
    QVector<BoardEvent> boardEvents() const;
    QVector<UvEvent> uvEvents() const;
    QStringList uvCommands() const; // what the lamp received, in order
    // The journal time of the first event of the lamp's with this kind and
    // text at or after `fromUs`, or -1.
    qint64 uvEventAt(const QString &kind, const QString &text, qint64 fromUs = 0) const;
    // Mask exposures from the board's journal, with the stage position of each.
    QVector<Exposure> exposures() const;
    // The stage positions at which the stage stood still between moves,
    // starting with the origin of the action.
    QVector<QPointF> spots() const;
    // Every Qt message the program wrote into Log/KESL_Log.txt.
    QStringList messageLog() const;

protected:
    void setFolder(const QString &path) { folder = path; }

private:
    QString folder;
    qint64 libraryOffsetUs = 0;
};

// Counting in the journals, from `fromUs` on (CLOCK_MONOTONIC microseconds, the
// journals' clock; 0 counts everything).
qint64 nowUs();
// Masks the board put up: steps onto odd slots.
int masksShown(const Journals &journals, qint64 fromUs = 0);
// Lines of the lamp's journal of one kind ("RX", "TX") and text.
int uvCount(const Journals &journals, const char *kind, const char *text, qint64 fromUs = 0);
// Calls of the stage library by name.
int stageCount(const Journals &journals, const char *call);

} // namespace e2e
