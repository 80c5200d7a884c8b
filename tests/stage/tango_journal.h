#pragma once

// Reads the virtual stage's journal: one line per library call,
// "<us> <call> lsid=<n> args=<a>,<b>,... ret=<r> pos=<x>,<y>,<z>,<w> link=<port>,<baud>|-
// took=<us>", then "stopped=1" and "jammed=1" on the moves they concern.

#include <QString>
#include <QStringList>
#include <QVector>

struct TangoJournalLine
{
    bool ok = false; // the line had every field
    qint64 us = 0;   // CLOCK_MONOTONIC when the call returned
    QString call;
    int lsid = 0;
    QStringList args; // as written: integers, doubles, 0x pointers, "texts" (%XX escapes)
    int ret = 0;
    double pos[4] = {0, 0, 0, 0};
    QString link; // "-" when not connected
    qint64 took = 0;
    bool stopped = false; // a move that LSX_StopAxes ended
    bool jammed = false;  // a move that went nowhere (TANGO_SIM_JAM_MOVES_AFTER)
};

// Every line of the journal at `path`; none when the file does not exist.
QVector<TangoJournalLine> readTangoJournal(const QString &path);
