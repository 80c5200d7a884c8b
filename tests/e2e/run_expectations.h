#pragma once

// What every completed run must show in the journals, shared by the
// end-to-end tests and the check of the Windows build's run.

#include "tests/e2e/journals.h"

namespace e2e {

// Every exposure stays on the board at least its time (msByMask, by the mask's
// place in the list), and not much longer.
void expectOnTimes(const QVector<Exposure> &exposures, const QVector<int> &msByMask);
QVector<QPointF> positions(const QVector<Exposure> &exposures);
QVector<int> masks(const QVector<Exposure> &exposures);
// The first mask went up only after the lamp acknowledged the shutter opening
// and the shutter had its settle time; the shutter opened once and closed once,
// after the last mask came down.
void expectShutterAroundTheMasks(const Journals &journals);
// The run ended with the stage sent back to where it began.
void expectBackAtOrigin(const Journals &journals);
// The same for a program that has ended since: its last move was the way back
// (calls that let the stage go at the program's end may follow).
void expectLastMoveBackToOrigin(const Journals &journals);

} // namespace e2e
