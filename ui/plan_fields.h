#pragma once

// The plan the window's fields make as they stand, read leniently while the
// operator types: a field that does not read as a number yields no plan and a
// short note naming it, never a guess. (Whether a run may start is decided
// when "Action" is pressed, not here.)

#include "run/exposure_plan.h"

#include <QString>
#include <QStringList>

#include <optional>

struct PlanFields
{
    bool listTab = false; // the "List" tab is shown; otherwise the single mask's plan
    QStringList masks;     // the list's files, row by row
    QStringList timesMs;   // the list's time cells, row by row
    bool oneSpot = false;  // "List on one spot"
    QString singleMask;    // the "KE-SL" tab's file
    QString singleTimeS;   // the shutter time, seconds
    QString rows;
    QString columns;
    QString stepXmm;
    QString stepYmm;
    QString waitS; // "Inter-moving time(s) :"
    // The list's cells, or the shutter field, hold doses (mJ/cm²): the plan
    // shows each dose with the time it will get at the panel's irradiance.
    bool listDosed = false;
    bool singleDosed = false;
    // The lamp's intensity as its panel shows it (none before it reported
    // one), and the calibration's irradiance there (none outside the table).
    std::optional<int> panelPercent;
    std::optional<double> panelIrradianceMwCm2;
};

struct FieldsPlan
{
    bool made = false;
    run::ExposurePlan plan;
    QString note; // why there is no plan
    // A dosed plan: what its times were worked out at, or why they are
    // unknown (panelIrradianceText()).
    QString doseNote;
};

// Beyond this many spots the plan is not drawn while typing.
constexpr int MaxPlannedSpots = 100 * 100;

FieldsPlan planFromFields(const PlanFields &fields);

// What the times of typed doses are worked out at before a run: "at 20 mW/cm²
// (panel)", or why there is none. The run itself asks the lamp ("INTQ") at
// its start and may find another intensity.
QString panelIrradianceText(std::optional<int> panelPercent,
                            std::optional<double> panelIrradianceMwCm2);
