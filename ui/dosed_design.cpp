// A design exposed by dose: "Time (ms) :" of the Design tab switched to
// "mJ/cm²". Like a dosed list, the lamp is asked its intensity ("INTQ") once
// the cheap checks pass and before anything is written, downloaded or moved;
// with its answer the design's run goes on as a timed one would, every tile
// up for the time the dose gets at the irradiance there, and the record's
// dose columns filled.
#include "dose/dosed_plan.h"
#include "ui/design_tab.h"
#include "ui/dose_time_field.h"
#include "ui/veldra.h"

bool VELDRA::designAskedLampFirst()
{
    DoseTimeField *field = designTab->doseTimeField();
    if (!field->dosed() || designLamp.answered) {
        return false;
    }
    if (!field->dose()) {
        warn(QStringLiteral("The design's dose \"%1\" mJ/cm² is not a number above 0. The "
                            "exposure does not start.")
                 .arg(field->typedText()));
        return true;
    }
    askLampIntensity([this, field](std::optional<int> percent) {
        const std::optional<double> irradiance = dosedRunIrradiance(percent);
        if (!irradiance) {
            return;
        }
        // Unlocked for the checks of the action itself, which lock again once
        // the run begins, and give them back on any refusal.
        setControlsEnabled(true);
        designLamp.answered = true;
        designLamp.percent = *percent;
        designLamp.irradianceMwCm2 = *irradiance;
        // The tiles' time is the one of the dose at the lamp's irradiance.
        field->setIrradiance(*irradiance);
        slotDesignActionRequested();
        designLamp = DesignLamp();
        runDose = RunSettings::Dose(); // the next run says for itself whether it is dosed
        if (exposureRun->isIdle()) {
            payStartupClose();
        }
        showUsedTimes(); // back to the panel's irradiance
    });
    return true;
}

bool VELDRA::dosedDesignPlan(run::ExposurePlan &plan)
{
    if (!designLamp.answered) {
        if (designTab->doseTimeField()->dosed()) {
            // Never a run whose times the lamp's answer has not given.
            warn(QStringLiteral("The design's dose has no time yet: the lamp was not asked its "
                                "intensity. The exposure does not start."));
            return false;
        }
        return true; // a timed design
    }
    const std::optional<double> dose = designTab->doseTimeField()->dose();
    if (!dose) {
        return false; // checked before the lamp was asked; the controls were locked since
    }
    const QString error = dose::applyDoses(plan, std::vector<double>(plan.frames.size(), *dose),
                                           designLamp.irradianceMwCm2);
    if (!error.isEmpty()) {
        warn(error + QStringLiteral(" The exposure does not start."));
        return false;
    }
    noteRunDose(designLamp.percent, designLamp.irradianceMwCm2);
    return true;
}
