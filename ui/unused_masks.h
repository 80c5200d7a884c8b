#pragma once

// Before a run: masks of the list that no spot of the plan will show (a list
// longer than the grid has spots) are named once, and the operator decides.

#include "run/exposure_plan.h"

#include <QString>

class QWidget;

// The question for the plan's unused masks; empty when every mask is shown.
QString unusedMasksQuestion(const run::ExposurePlan &plan);

// True to go on: every mask is shown, or the operator answered "Yes" to the
// question naming the files left out ("No", the default, or closing the box
// gives false).
bool confirmUnusedMasks(QWidget *parent, const run::ExposurePlan &plan);
