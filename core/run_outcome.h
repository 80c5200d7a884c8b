#pragma once

#include <QString>

// How a run ended, told once, in the one place where every run ends
// (VELDRA::runEnded): it ran to its end, the operator stopped it (the "Stop"
// button or closing the window), or a fault stopped it.
struct RunOutcome
{
    enum Kind
    {
        Completed,
        Stopped,
        FaultStopped
    };

    Kind kind = Completed;
    int mode = 0; // the action, a VELDRA::Mode
    // The whole text of the run's one warning box, or of its line in the
    // message log when the window was closing; empty when nothing failed.
    QString message;
    // Where a fault stopped the run, as the operator counts rows and columns
    // (from 1); for a move that failed, the spot the stage was going to. 0 when
    // no fault stopped the run.
    int row = 0;
    int column = 0;
};
