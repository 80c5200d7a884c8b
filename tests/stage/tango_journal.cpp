/*
 * Reads a journal file into one record per non-empty line. parseLine splits a line on single
 * spaces, takes the first two words as time and call, and reads the rest as name=value fields. A
 * line that breaks any rule still yields a record, with ok false, so callers see every line in
 * order and can fail on the bad one. A file that cannot be opened gives an empty list.
 */
#include "tests/stage/tango_journal.h"

#include <QFile>
#include <QMap>

namespace {

TangoJournalLine parseLine(const QString &text)
{
    TangoJournalLine line;
    const QStringList words = text.split(QLatin1Char(' '));
    // Eight fixed words (time, call, lsid, args, ret, pos, link, took) plus at most the two notes.
    if (words.size() < 8 || words.size() > 10)
        return line;
    QMap<QString, QString> fields;
    for (int i = 2; i < words.size(); ++i) {
        const int eq = words[i].indexOf(QLatin1Char('='));
        // A word with no '=' or an empty name ends parsing with ok still false.
        if (eq <= 0)
            return line;
        fields.insert(words[i].left(eq), words[i].mid(eq + 1));
    }
    bool usOk = false, lsidOk = false, retOk = false, tookOk = false;
    line.us = words[0].toLongLong(&usOk);
    line.call = words[1];
    line.lsid = fields.value(QStringLiteral("lsid")).toInt(&lsidOk);
    const QString args = fields.value(QStringLiteral("args"));
    line.args = args.isEmpty() ? QStringList() : args.split(QLatin1Char(','));
    line.ret = fields.value(QStringLiteral("ret")).toInt(&retOk);
    line.link = fields.value(QStringLiteral("link"));
    line.took = fields.value(QStringLiteral("took")).toLongLong(&tookOk);
    const QStringList pos = fields.value(QStringLiteral("pos")).split(QLatin1Char(','));
    bool posOk = pos.size() == 4;
    // Exactly four comma-separated numbers; the loop stops at the first that does not parse.
    for (int axis = 0; posOk && axis < 4; ++axis)
        line.pos[axis] = pos[axis].toDouble(&posOk);
    // The two notes a move may carry; nothing else may follow.
    bool notesOk = true;
    // Words from index 8 on are the notes and must read exactly stopped=1 or jammed=1.
    for (int i = 8; i < words.size(); ++i)
        notesOk = notesOk &&
                  (words[i] == QLatin1String("stopped=1") || words[i] == QLatin1String("jammed=1"));
    line.stopped = fields.contains(QStringLiteral("stopped"));
    line.jammed = fields.contains(QStringLiteral("jammed"));
    // QMap keeps one value per name, so a repeated or unexpected field makes this count differ
    // from 6 plus the notes.
    notesOk = notesOk && fields.size() == 6 + int(line.stopped) + int(line.jammed);
    line.ok = usOk && lsidOk && retOk && tookOk && posOk && notesOk &&
              fields.contains(QStringLiteral("args")) && !line.link.isEmpty();
    return line;
}

} // namespace

QVector<TangoJournalLine> readTangoJournal(const QString &path)
{
    QVector<TangoJournalLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // A trailing newline leaves an empty last piece, which is skipped.
    const QList<QByteArray> texts = file.readAll().split('\n');
    for (const QByteArray &text : texts) {
        if (!text.isEmpty())
            lines.append(parseLine(QString::fromLatin1(text)));
    }
    return lines;
}
