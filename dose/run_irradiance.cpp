/*
 * Picks the irradiance for a dosed run from the lamp's reported intensity and the calibration, or
 * builds the refusal text that says what to measure.
 */
#include "dose/run_irradiance.h"

namespace dose {

namespace {

QString percentText(double v)
{
    // Up to 10 significant digits, so a range end of 50 prints as 50.
    return QString::number(v, 'g', 10);
}

// The same closing sentence for every refusal: where the table is and what it
// needs.
const QString kWhereToAdd = QStringLiteral("Add it to the \"Irradiance\" table on the \"Setting\" tab.");

} // namespace

RunIrradiance irradianceForRun(std::optional<int> reportedPercent, const IrradianceCalibration &calibration,
                               const QString &portName)
{
    RunIrradiance out;
    if (!reportedPercent) {
        out.refusal = QStringLiteral("The lamp on %1 did not report its intensity, so no exposure time can be worked "
                                     "out from the doses. Check that the lamp is on %1 and under command control.")
                          .arg(portName);
        return out;
    }
    const std::optional<double> irradiance = calibration.irradianceAt(*reportedPercent);
    // An intensity inside the table, exactly on a row or between two rows, lets the run go.
    if (irradiance) {
        out.irradianceMwCm2 = *irradiance;
        return out;
    }
    if (calibration.isEmpty()) {
        out.refusal = QStringLiteral("No irradiance has been measured. Measure the irradiance at the sample at the "
                                     "lamp's intensity of %1 %. ")
                          .arg(*reportedPercent) +
                      kWhereToAdd;
    } else {
        // The first arg fills both %1 places, and the two-argument arg then fills %2 and %3.
        // Example: a table from 40 % to 80 % with the lamp at 90 %.
        out.refusal = QStringLiteral("The lamp reports an intensity of %1 %, outside the irradiance table (%2 % to "
                                     "%3 %). Measure the irradiance at the sample at %1 %. ")
                          .arg(*reportedPercent)
                          .arg(percentText(calibration.lowestIntensity()), percentText(calibration.highestIntensity())) +
                      kWhereToAdd;
    }
    return out;
}

} // namespace dose
