#pragma once

// The window's fields as a job (job/job.h) and back: the list rows with their
// times, "List on one spot", the single mask and its shutter time, the grid,
// the flips, the two ports, the "Design" and "Dose series" tabs and the
// action's tab. What the window has no field for (exposures asked as doses,
// keys of a later program) is taken over from the job the fields were filled
// from, so a job opened and saved again keeps it.

#include "job/job.h"

class DesignTab;
class DoseSeriesTab;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QTabWidget;

namespace jobfields {

// The fields, as the window holds them.
struct Widgets
{
    QTableWidget *maskTable = nullptr; // "Mask" (path in Qt::UserRole), "Time (ms)"
    QCheckBox *oneSpot = nullptr;
    QLineEdit *singleMask = nullptr;
    QLineEdit *shutterTimeS = nullptr; // seconds
    QLineEdit *rows = nullptr;
    QLineEdit *columns = nullptr;
    QLineEdit *xStepMm = nullptr;
    QLineEdit *yStepMm = nullptr;
    QLineEdit *waitS = nullptr;
    QCheckBox *nsFlip = nullptr;
    QCheckBox *weFlip = nullptr;
    QComboBox *uvPort = nullptr;
    QComboBox *stagePort = nullptr;
    QTabWidget *tabs = nullptr;
    // The "Design" and "Dose series" tabs; without them the job's design and
    // dose series are kept as the job had them.
    DesignTab *design = nullptr;
    DoseSeriesTab *doseSeries = nullptr;
};

// The tab of "List" and of "KE-SL".
inline constexpr int kListTab = 0;
inline constexpr int kSingleTab = 1;

// A list row asked as a dose shows an empty time and keeps its dose here, on
// the time cell, until the time is typed over.
inline constexpr int kDoseRole = 0x0101; // Qt::UserRole + 1

// Fills every field from the job (numbers in the system's locale, as the
// operator types them; a port the port box does not list yet is added to it).
void fill(const Widgets &w, const job::Job &job);

// The job the fields stand for. `from` is the job they were filled from: its
// parts without a field are kept, and a field that does not read as a number
// keeps that job's value (such a field refuses the run anyway).
job::Job read(const Widgets &w, const job::Job &from);

} // namespace jobfields
