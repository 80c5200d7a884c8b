#pragma once

// The window's fields as a job (job/job.h) and back: the list rows with their
// times or doses and the list's unit switch, "List on one spot", the single
// mask and its shutter time or dose with its switch, the grid, the flips, the
// two ports, the "Design" and "Dose series" tabs and the action's tab. A
// switch on "mJ/cm²" makes its input a dose (`dose_mj_cm2`, no time), on "ms"
// or "s" a time. What the window has no field for (keys of a later program)
// is taken over from the job the fields were filled from, so a job opened and
// saved again keeps it.

#include "job/job.h"

class DesignTab;
class DoseSeriesTab;
class DoseUnitBox;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QTabWidget;

namespace jobfields {

// The fields, as the window holds them.
struct Widgets
{
    QTableWidget *maskTable = nullptr; // "Mask" (path in Qt::UserRole), a time or a dose
    DoseUnitBox *listUnit = nullptr;   // the list's unit: "ms" or "mJ/cm²"
    QCheckBox *oneSpot = nullptr;
    QLineEdit *singleMask = nullptr;
    QLineEdit *shutterTimeS = nullptr;  // seconds, or a dose
    DoseUnitBox *shutterUnit = nullptr; // "s" or "mJ/cm²"
    QLineEdit *rows = nullptr;
    QLineEdit *columns = nullptr;
    QLineEdit *xStepMm = nullptr;
    QLineEdit *yStepMm = nullptr;
    QLineEdit *waitS = nullptr;
    QCheckBox *nsFlip = nullptr;
    QCheckBox *weFlip = nullptr;
    QComboBox *uvPort = nullptr;
    QComboBox *stagePort = nullptr;
    // The "Setting" tab's timing tolerance; without them the job's is kept.
    QLineEdit *tolerancePercent = nullptr;
    QLineEdit *toleranceMs = nullptr;
    QTabWidget *tabs = nullptr;
    // The "Design" and "Dose series" tabs; without them the job's design and
    // dose series are kept as the job had them.
    DesignTab *design = nullptr;
    DoseSeriesTab *doseSeries = nullptr;
};

// The tab of "List" and of "KE-SL".
inline constexpr int kListTab = 0;
inline constexpr int kSingleTab = 1;

// Fills every field from the job (numbers in the system's locale, as the
// operator types them, doses with a point as the dose fields read them; a
// port the port box does not list yet is added to it). The list's switch goes
// to "mJ/cm²" when its rows are doses; a list that mixes times and doses is
// refused before it gets here (job::listUnitProblems()).
void fill(const Widgets &w, const job::Job &job);

// The job the fields stand for. `from` is the job they were filled from: its
// parts without a field are kept, and a field that does not read as a number
// keeps that job's value (such a field refuses the run anyway).
job::Job read(const Widgets &w, const job::Job &from);

} // namespace jobfields
