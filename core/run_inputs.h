#pragma once

// The operator's numbers as the run reads them: the "Stage" box's fields into
// the grid a plan is built from, and the exposure times. Each reader either
// gives the numbers or one refusal, the text of the box that names the field by
// its label in the window, what it holds and why no run can be made of it. A
// number that makes no run is refused, never guessed at.

#include "run/exposure_plan.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

namespace runinputs {

// The labels of the "Stage" box's fields, as the window shows them; a refusal
// names its field by the label without the " :".
inline const char *const kStepXLabel = "X-axis Step(mm) :";
inline const char *const kStepYLabel = "Y-axis Step(mm) :";
inline const char *const kRowsLabel = "Row :";
inline const char *const kColumnsLabel = "Column :";
inline const char *const kWaitLabel = "Inter-moving time(s) :";

// The texts of the "Stage" box's fields as typed.
struct StageTexts
{
    QString rows;
    QString columns;
    QString stepXmm;
    QString stepYmm;
    QString waitS; // "Inter-moving time(s)"
};

struct GridReading
{
    run::GridInputs grid; // meaningful only when refusal is empty
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};

// Rows and columns are whole numbers of at least 1; steps are numbers of
// millimetres (a step of 0 only with one spot along its axis); the wait is a
// number of seconds, 0 or more, in whole milliseconds. Steps and the wait are
// read with a decimal point, and also with a decimal comma where `locale` writes
// one. `action` says which run would not start.
GridReading readGrid(const StageTexts &texts, const QLocale &locale, run::Action action);

// How far the stage can take the sample from where a run begins, in mm along
// each axis ("Stage travel" on the "Setting" tab).
struct Travel
{
    double xMm = 100;
    double yMm = 100;
};

// The grid read by readGrid() held against the stage's travel: a step longer
// than the travel, or a grid whose spots span more than it (the columns along
// X, the rows along Y), is refused with one text naming the field; empty
// when the grid fits.
QString gridTravelRefusal(const run::GridInputs &grid, const StageTexts &texts,
                          const Travel &travel, run::Action action);

// The stage positions of a plan (a design's tiles) held against the travel:
// `what` names what spans too far ("The design's tiles"); empty when they fit.
QString planTravelRefusal(const run::ExposurePlan &plan, const Travel &travel,
                          const QString &what, run::Action action);

struct TimesReading
{
    QVector<int> timesMs; // one per list row, or the shutter time alone
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};

// The list's "Time (ms)" cells: each a whole number of milliseconds, at least 1.
TimesReading readListTimes(const QStringList &texts);
// The shutter time in seconds, truncated to whole milliseconds, at least 1.
TimesReading readShutterTime(const QString &text);

} // namespace runinputs
