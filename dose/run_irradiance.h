#pragma once

// The irradiance a dosed run uses: the one at the intensity the lamp itself
// reported when the run started (its answer to "INTQ"), never the panel's
// last figure, which may be stale. No answer, or an intensity the table does
// not cover, refuses the run with a text that says what to measure.

#include "dose/irradiance_calibration.h"

#include <QString>

#include <optional>

namespace dose {

struct RunIrradiance
{
    double irradianceMwCm2 = 0;
    QString refusal; // the text of the run's one box; empty when the run may go

    bool ok() const { return refusal.isEmpty(); }
};

// reportedPercent: the lamp's reply, or nothing when it did not answer;
// portName names the lamp's port in the text.
RunIrradiance irradianceForRun(std::optional<int> reportedPercent, const IrradianceCalibration &calibration,
                               const QString &portName);

} // namespace dose
