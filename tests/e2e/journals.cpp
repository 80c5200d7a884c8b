/*
 * Turns the instruments' journal files in one folder into records. Board and stage lines are a
 * microsecond stamp, a name, then space-separated fields, and the clock offset is added to each
 * stamp; the lamp's lines come through testsupport::LampJournal with their stamps left unchanged.
 * exposures() pairs board steps with the stage position at each step. Every accessor reads its
 * file again on each call, so it sees the journals as they are at that moment. The counting
 * helpers filter these same records.
 */
#include "tests/e2e/journals.h"

#include "tests/support/virtual_lamp.h"

#include <QDir>
#include <QFile>

#include <chrono>

namespace e2e {
namespace {

// A file that is missing or cannot be opened gives no lines. Empty lines, such as the one after
// the final newline, are dropped, and the bytes are read as Latin-1.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            lines << QString::fromLatin1(line);
        }
    }
    return lines;
}

} // namespace

// A line reads "<us> <call>", optionally followed by args=a,b, pos=x,y and took=us. Lines with
// fewer than two parts are skipped, and unknown fields are ignored.
QVector<StageCall> Journals::stageCalls() const
{
    QVector<StageCall> calls;
    for (const QString &line : readLines(QDir(folder).filePath(QStringLiteral("stage.journal")))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 2) {
            continue;
        }
        StageCall call;
        call.us = parts[0].toLongLong() + libraryOffsetUs;
        call.call = parts[1];
        for (const QString &part : parts.mid(2)) {
            if (part.startsWith(QLatin1String("args="))) {
                const QString args = part.mid(5);
                // "args=" with nothing after it gives an empty list rather than a list holding one
                // empty string.
                call.args = args.isEmpty() ? QStringList() : args.split(QLatin1Char(','));
            } else if (part.startsWith(QLatin1String("pos="))) {
                const QStringList pos = part.mid(4).split(QLatin1Char(','));
                // A missing coordinate reads as an empty string, and so as 0; a line with no pos
                // leaves the position at 0,0.
                call.x = pos.value(0).toDouble();
                call.y = pos.value(1).toDouble();
            } else if (part.startsWith(QLatin1String("took="))) {
                call.tookUs = part.mid(5).toLongLong();
            }
        }
        calls << call;
    }
    return calls;
}

QVector<BoardEvent> Journals::boardEvents() const
{
    QVector<BoardEvent> events;
    for (const QString &line : readLines(QDir(folder).filePath(QStringLiteral("board.journal")))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 2) {
            continue;
        }
        BoardEvent event;
        event.us = parts[0].toLongLong() + libraryOffsetUs;
        event.event = parts[1];
        for (const QString &part : parts.mid(2)) {
            // Parts with no '=', or starting with one, are ignored. A key given twice keeps its
            // last value.
            const int eq = part.indexOf(QLatin1Char('='));
            if (eq > 0) {
                event.fields.insert(part.left(eq), part.mid(eq + 1));
            }
        }
        events << event;
    }
    return events;
}

QVector<UvEvent> Journals::uvEvents() const
{
    QVector<UvEvent> events;
    // The lamp's stamps are the reference clock, so no offset is added to them.
    const testsupport::LampJournal lamp(QDir(folder).filePath(QStringLiteral("uv.journal")));
    for (const testsupport::LampJournal::Line &line : lamp.journal()) {
        events.append({line.us, line.kind, line.text});
    }
    return events;
}

QStringList Journals::uvCommands() const
{
    QStringList commands;
    for (const UvEvent &e : uvEvents()) {
        if (e.kind == QLatin1String("RX")) {
            commands << e.text;
        }
    }
    return commands;
}

// Searches in journal order and returns the first match; the caller must check for -1.
qint64 Journals::uvEventAt(const QString &kind, const QString &text, qint64 fromUs) const
{
    for (const UvEvent &e : uvEvents()) {
        if (e.us >= fromUs && e.kind == kind && e.text == text) {
            return e.us;
        }
    }
    return -1;
}

QStringList Journals::messageLog() const
{
    return readLines(QDir(folder).filePath(QStringLiteral("Log/KESL_Log.txt")));
}

QVector<Exposure> Journals::exposures() const
{
    const QVector<StageCall> calls = stageCalls();
    // The last stage call stamped at or before `us` gives the position; before the first call it
    // is 0,0. This holds as long as the stage journal is in time order.
    auto positionAt = [&](qint64 us, double &x, double &y) {
        x = y = 0;
        for (const StageCall &call : calls) {
            if (call.us <= us) {
                x = call.x;
                y = call.y;
            }
        }
    };
    QVector<Exposure> result;
    // For example, a STEP onto slot 1 opens mask 0. The next STEP, onto slot 2, stamps offUs and
    // records mask 0; its slot is even, so it opens nothing. A STEP onto slot 3 then opens mask 1.
    Exposure open;
    bool showing = false;
    for (const BoardEvent &event : boardEvents()) {
        if (event.event == QLatin1String("CMD") &&
            event.fields.value(QStringLiteral("code")) == QLatin1String("10")) {
            showing = false; // a new display starts from its prelude
        }
        if (event.event != QLatin1String("STEP")) {
            continue;
        }
        const int slot = event.fields.value(QStringLiteral("slot")).toInt();
        // Any step closes the open exposure, even a step straight onto the next mask's odd slot.
        // An exposure still open at the end of the journal, or open when a code-10 CMD arrives, is
        // never recorded.
        if (showing) {
            open.offUs = event.us;
            result << open;
            showing = false;
        }
        if (slot % 2 == 1) {
            open = Exposure();
            open.mask = (slot - 1) / 2;
            open.onUs = event.us;
            positionAt(event.us, open.x, open.y);
            showing = true;
        }
    }
    return result;
}

QVector<QPointF> Journals::spots() const
{
    QVector<QPointF> result;
    // Only SetPos and MoveRel calls count as spots, taken in journal order with the position after
    // each call.
    for (const StageCall &call : stageCalls()) {
        if (call.call == QLatin1String("LSX_SetPos") || call.call == QLatin1String("LSX_MoveRel")) {
            result << QPointF(call.x, call.y);
        }
    }
    return result;
}

qint64 nowUs()
{
    // The steady clock's count in microseconds. Callers pass it as `fromUs` to count only the
    // events that come after it.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int masksShown(const Journals &journals, qint64 fromUs)
{
    int n = 0;
    for (const BoardEvent &e : journals.boardEvents()) {
        // Each matching step adds 1, so the result is a plain count of mask steps.
        n += e.us >= fromUs && e.event == QLatin1String("STEP") &&
             e.fields.value(QStringLiteral("slot")).toInt() % 2 == 1;
    }
    return n;
}

int uvCount(const Journals &journals, const char *kind, const char *text, qint64 fromUs)
{
    int n = 0;
    for (const UvEvent &e : journals.uvEvents()) {
        n += e.us >= fromUs && e.kind == QLatin1String(kind) && e.text == QLatin1String(text);
    }
    return n;
}

// Counts over the whole journal; unlike the other counters, it takes no start time.
int stageCount(const Journals &journals, const char *call)
{
    int n = 0;
    for (const StageCall &c : journals.stageCalls()) {
        n += c.call == QLatin1String(call);
    }
    return n;
}

} // namespace e2e
