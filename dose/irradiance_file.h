#pragma once

// The calibration kept between runs: `irradiance.json` in the user's
// configuration folder (the caller passes
// QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)),
// replaced whole on every save so that a crash or a full disk never leaves
// half a table.
//
//   {"max_age_days": 7,
//    "rows": [{"intensity_percent": 50, "irradiance_mw_cm2": 20.5,
//              "measured": "2026-12-10", "note": "UV meter A, 365 nm"}]}

#include "dose/irradiance_calibration.h"

#include <QJsonObject>
#include <QString>

namespace dose {

struct StoredCalibration
{
    IrradianceCalibration calibration;
    int maxAgeDays = kDefaultMaxAgeDays;
};

struct LoadedCalibration
{
    StoredCalibration stored;
    // Why the file could not be used; empty when it was read or did not exist
    // (no file is an empty table).
    QString error;
};

QString calibrationFilePath(const QString &configFolder);

// The calibration as JSON: the file's content, and what a run's record keeps
// of the calibration it used.
QJsonObject calibrationToJson(const StoredCalibration &stored);
// Reads what calibrationToJson wrote; rows are checked as typed rows are.
LoadedCalibration calibrationFromJson(const QJsonObject &json);

LoadedCalibration loadCalibration(const QString &configFolder);
// Makes the folder when missing and replaces the file atomically; returns
// what went wrong, or an empty text.
QString saveCalibration(const QString &configFolder, const StoredCalibration &stored);

} // namespace dose
