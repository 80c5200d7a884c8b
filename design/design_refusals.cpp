/*
 * Builds the text of each box that refuses a design exposure. Every text ends with the same
 * closing sentence, taken from one shared constant. Typed values are quoted exactly as the tab
 * holds them, untrimmed, so the box shows the same characters the user sees.
 */
#include "design/design_refusals.h"

#include "design/design_limits.h"

#include <algorithm>

namespace design {

namespace {

// The leading space lets this sentence follow another sentence's full stop directly.
const QString kNoStart = QStringLiteral(" The exposure does not start.");

} // namespace

QString unreadableDesignText(const QString &file, const QString &reason)
{
    // The two-string arg fills %1 and %2 in one pass, so a percent sign inside the file name or
    // reason is not itself replaced.
    return QStringLiteral("The design \"%1\" could not be read: %2.").arg(file, reason) + kNoStart;
}

QString designTooLargeText(const QString &file, int width, int height)
{
    // The limit fills both places through the same %4 because the largest design is square.
    return QStringLiteral("The design \"%1\" is %2 × %3 mirrors; the program takes designs of at "
                          "most %4 × %4 mirrors.")
               .arg(file)
               .arg(width)
               .arg(height)
               .arg(kMaxDesignSideMirrors) +
           kNoStart;
}

QString designOutOfMemoryText(const QString &file, int width, int height)
{
    return QStringLiteral("The design \"%1\" (%2 × %3 mirrors) does not fit in the memory left.")
               .arg(file)
               .arg(width)
               .arg(height) +
           kNoStart;
}

QString nothingToExposeText(const QString &file)
{
    return QStringLiteral("The design \"%1\" has nothing to expose: it is all black (white "
                          "exposes).")
               .arg(file) +
           kNoStart;
}

QString badPitchText(const QString &axis, const QString &typed)
{
    return QStringLiteral("The pitch %1 \"%2\" µm is 0 or less or not a number.").arg(axis, typed) +
           kNoStart;
}

QString badOverlapText(const QString &typed, int fieldWidth, int fieldHeight)
{
    // The highest overlap shown is the shorter field side less one, the same bound
    // readDesignSettings enforces. For example, a 1024 × 768 field gives 0 to 767.
    return QStringLiteral("The overlap \"%1\" is not a whole number of mirrors from 0 to %2 (the "
                          "field is %3 × %4 mirrors).")
               .arg(typed)
               .arg(std::min(fieldWidth, fieldHeight) - 1)
               .arg(fieldWidth)
               .arg(fieldHeight) +
           kNoStart;
}

QString badTimeText(const QString &typed)
{
    return QStringLiteral("The exposure time \"%1\" ms is not a whole number of milliseconds of at "
                          "least 1.")
               .arg(typed) +
           kNoStart;
}

QString badGrayLevelsText(const QString &typed)
{
    // The range is written into the text, while readDesignSettings tests against kMinGrayLevels
    // and kMaxGrayLevels, so the text and those bounds are kept in step by hand.
    return QStringLiteral("The gray levels \"%1\" are not a whole number from 2 to 256.")
               .arg(typed) +
           kNoStart;
}

QString tilesNotWrittenText(const QString &folder, const QString &reason)
{
    return QStringLiteral("The tiles could not be written into \"%1\": %2.").arg(folder, reason) +
           kNoStart;
}

QString noDesignText()
{
    return QStringLiteral("No design is open: choose one with \"open\".") + kNoStart;
}

} // namespace design
