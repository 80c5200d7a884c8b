#pragma once

// The texts of the one warning box that refuses a design exposure before
// anything is written, moved or opened, each written once here.

#include <QString>

namespace design {

QString unreadableDesignText(const QString &file, const QString &reason);
QString designTooLargeText(const QString &file, int width, int height);
QString designOutOfMemoryText(const QString &file, int width, int height);
QString nothingToExposeText(const QString &file);
// axis: "X" or "Y".
QString badPitchText(const QString &axis, const QString &typed);
QString badOverlapText(const QString &typed, int fieldWidth, int fieldHeight);
QString badTimeText(const QString &typed);
QString badGrayLevelsText(const QString &typed);
QString tilesNotWrittenText(const QString &folder, const QString &reason);
QString noDesignText();

} // namespace design
