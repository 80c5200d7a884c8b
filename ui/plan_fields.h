#pragma once

// The plan the window's fields make as they stand, read leniently while the
// operator types: a field that does not read as a number yields no plan and a
// short note naming it, never a guess. (Whether a run may start is decided
// when "Action" is pressed, not here.)

#include "run/exposure_plan.h"

#include <QString>
#include <QStringList>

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
};

struct FieldsPlan
{
    bool made = false;
    run::ExposurePlan plan;
    QString note; // why there is no plan
};

// Beyond this many spots the plan is not drawn while typing.
constexpr int MaxPlannedSpots = 100 * 100;

FieldsPlan planFromFields(const PlanFields &fields);
