// The "Stage" box's numbers and the exposure times as a run reads them: every
// refusal names its field as the window labels it and quotes what it holds.
#include "core/run_inputs.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>

namespace {

using runinputs::StageTexts;

// Two locales: one writes a decimal point, the other a decimal comma with a point as the group
// separator.
const QLocale kPointLocale(QLocale::English, QLocale::UnitedStates);
const QLocale kCommaLocale(QLocale::German, QLocale::Germany);

// Builds the Stage box texts in the order rows, columns, X step, Y step, wait. The refusals name
// these as Row, Column, X-axis Step(mm), Y-axis Step(mm) and Inter-moving time(s).
StageTexts texts(const char *rows, const char *columns, const char *x, const char *y,
                 const char *wait)
{
    return {QString::fromUtf8(rows), QString::fromUtf8(columns), QString::fromUtf8(x),
            QString::fromUtf8(y), QString::fromUtf8(wait)};
}

// The grid a set of texts is expected to give. waitMs is the wait field, read in seconds, times
// 1000.
struct AcceptCase
{
    const char *name;
    StageTexts fields;
    const QLocale *locale;
    int rows;
    int columns;
    double stepXmm;
    double stepYmm;
    int waitMs;
};

TEST(RunInputs, GridsThatMakeARun)
{
    // Worked readings: "0,5" s under the comma locale gives 500 ms, " 2 " gives 2000 ms after
    // trimming, and "0.0019" s gives 1.9 ms, truncated to 1. The defaults "1.5" are read under the
    // comma locale too. A step of 0 passes when its axis has one spot: Y step 0 with one row, X
    // step 0 with one column.
    const AcceptCase cases[] = {
        {"the window's defaults", texts("1", "1", "1.5", "1.5", "1"), &kPointLocale, 1, 1, 1.5,
         1.5, 1000},
        {"defaults where the comma is the decimal point", texts("1", "1", "1.5", "1.5", "1"),
         &kCommaLocale, 1, 1, 1.5, 1.5, 1000},
        {"decimal comma where the locale writes one", texts("2", "3", "1,5", "0,25", "0,5"),
         &kCommaLocale, 2, 3, 1.5, 0.25, 500},
        {"a step of 0 with one spot on its axis", texts("1", "4", "2", "0", "0"), &kPointLocale, 1,
         4, 2, 0, 0},
        {"a step of 0 along X with one column", texts("3", "1", "0", "2", "0"), &kPointLocale, 3,
         1, 0, 2, 0},
        {"negative steps walk the other way", texts("2", "2", "-1", "-0.5", "0"), &kPointLocale, 2,
         2, -1, -0.5, 0},
        {"spaces around the numbers", texts(" 2 ", " 2", "1 ", " 1", " 2 "), &kPointLocale, 2, 2, 1,
         1, 2000},
        {"the wait in whole milliseconds, toward zero", texts("1", "1", "1", "1", "0.0019"),
         &kPointLocale, 1, 1, 1, 1, 1},
        {"a plus sign", texts("+2", "1", "+1", "1", "+1"), &kPointLocale, 2, 1, 1, 1, 1000},
    };
    for (const AcceptCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The action only changes the refusal's last sentence, so List is enough when the reading
        // succeeds.
        const runinputs::GridReading r = runinputs::readGrid(c.fields, *c.locale, run::Action::List);
        ASSERT_TRUE(r.ok()) << r.refusal.toStdString();
        EXPECT_EQ(r.grid.rows, c.rows);
        EXPECT_EQ(r.grid.columns, c.columns);
        EXPECT_DOUBLE_EQ(r.grid.stepXmm, c.stepXmm);
        EXPECT_DOUBLE_EQ(r.grid.stepYmm, c.stepYmm);
        EXPECT_EQ(r.grid.waitMs, c.waitMs);
    }
}

struct RefuseCase
{
    const char *name;
    StageTexts fields;
    const QLocale *locale;
    run::Action action;
    const char *refusal;
};

TEST(RunInputs, NumbersThatMakeNoRunAreRefusedNamingTheField)
{
    // Each refusal names the field by its label, quotes its text, gives the rule and says what
    // does not start. That last sentence reads "exposure" for List and Single and "preview" for
    // Preview.
    const RefuseCase cases[] = {
        {"no rows", texts("0", "1", "1", "1", "1"), &kPointLocale, run::Action::List,
         "The field \"Row\" holds \"0\": the grid's rows are a whole number, at least 1. The "
         "exposure does not start."},
        {"negative rows", texts("-2", "1", "1", "1", "1"), &kPointLocale, run::Action::Single,
         "The field \"Row\" holds \"-2\": the grid's rows are a whole number, at least 1. The "
         "exposure does not start."},
        {"rows not whole", texts("2.5", "1", "1", "1", "1"), &kPointLocale, run::Action::List,
         "The field \"Row\" holds \"2.5\": the grid's rows are a whole number, at least 1. The "
         "exposure does not start."},
        {"rows empty", texts("", "1", "1", "1", "1"), &kPointLocale, run::Action::Preview,
         "The field \"Row\" holds \"\": the grid's rows are a whole number, at least 1. The "
         "preview does not start."},
        {"rows with a group separator", texts("1,000", "1", "1", "1", "1"), &kPointLocale,
         run::Action::List,
         "The field \"Row\" holds \"1,000\": the grid's rows are a whole number, at least 1. The "
         "exposure does not start."},
        {"rows beyond an int", texts("99999999999", "1", "1", "1", "1"), &kPointLocale,
         run::Action::List,
         "The field \"Row\" holds \"99999999999\": the grid's rows are a whole number, at least "
         "1. The exposure does not start."},
        {"columns not a number", texts("1", "three", "1", "1", "1"), &kPointLocale,
         run::Action::List,
         "The field \"Column\" holds \"three\": the grid's columns are a whole number, at least 1. "
         "The exposure does not start."},
        {"no columns", texts("1", "0", "1", "1", "1"), &kPointLocale, run::Action::Preview,
         "The field \"Column\" holds \"0\": the grid's columns are a whole number, at least 1. The "
         "preview does not start."},
        {"X step not a number", texts("1", "2", "1.5mm", "1", "1"), &kPointLocale,
         run::Action::List,
         "The field \"X-axis Step(mm)\" holds \"1.5mm\": a step is a number of millimetres. The "
         "exposure does not start."},
        {"decimal comma where the locale writes a point", texts("1", "2", "1,5", "1", "1"),
         &kPointLocale, run::Action::List,
         "The field \"X-axis Step(mm)\" holds \"1,5\": a step is a number of millimetres, written "
         "here with a decimal point (\"1.5\"). The exposure does not start."},
        {"Y step empty", texts("2", "1", "1", "", "1"), &kPointLocale, run::Action::Single,
         "The field \"Y-axis Step(mm)\" holds \"\": a step is a number of millimetres. The "
         "exposure does not start."},
        {"Y step infinite", texts("2", "1", "1", "inf", "1"), &kPointLocale, run::Action::List,
         "The field \"Y-axis Step(mm)\" holds \"inf\": a step is a number of millimetres. The "
         "exposure does not start."},
        {"Y step not a number at all", texts("2", "1", "1", "nan", "1"), &kPointLocale,
         run::Action::List,
         "The field \"Y-axis Step(mm)\" holds \"nan\": a step is a number of millimetres. The "
         "exposure does not start."},
        {"a step with a group separator where the comma is the decimal point",
         texts("1", "2", "1.500,5", "1", "1"), &kCommaLocale, run::Action::List,
         "The field \"X-axis Step(mm)\" holds \"1.500,5\": a step is a number of millimetres. The "
         "exposure does not start."},
        {"X step 0 with several columns", texts("1", "3", "0", "1", "1"), &kPointLocale,
         run::Action::List,
         "The field \"X-axis Step(mm)\" holds \"0\": with a step of 0 all 3 columns would be "
         "exposed on the same spot. The exposure does not start."},
        {"X step 0,0 with several columns", texts("1", "2", "0,0", "1", "1"), &kCommaLocale,
         run::Action::Preview,
         "The field \"X-axis Step(mm)\" holds \"0,0\": with a step of 0 all 2 columns would be "
         "exposed on the same spot. The preview does not start."},
        {"Y step -0 with several rows", texts("4", "1", "1", "-0", "1"), &kPointLocale,
         run::Action::Single,
         "The field \"Y-axis Step(mm)\" holds \"-0\": with a step of 0 all 4 rows would be "
         "exposed on the same spot. The exposure does not start."},
        {"negative wait", texts("1", "1", "1", "1", "-1"), &kPointLocale, run::Action::List,
         "The field \"Inter-moving time(s)\" holds \"-1\": the wait between moves is a number of "
         "seconds, 0 or more. The exposure does not start."},
        {"wait a hair below 0", texts("1", "1", "1", "1", "-0.0001"), &kPointLocale,
         run::Action::List,
         "The field \"Inter-moving time(s)\" holds \"-0.0001\": the wait between moves is a number "
         "of seconds, 0 or more. The exposure does not start."},
        {"wait not a number", texts("1", "1", "1", "1", "1s"), &kPointLocale, run::Action::Preview,
         "The field \"Inter-moving time(s)\" holds \"1s\": the wait between moves is a number of "
         "seconds, 0 or more. The preview does not start."},
        {"wait with a decimal comma where the locale writes a point",
         texts("1", "1", "1", "1", "0,5"), &kPointLocale, run::Action::List,
         "The field \"Inter-moving time(s)\" holds \"0,5\": the wait between moves is a number of "
         "seconds, 0 or more. The exposure does not start."},
        {"wait too long for the timer", texts("1", "1", "1", "1", "3000000"), &kPointLocale,
         run::Action::List,
         "The field \"Inter-moving time(s)\" holds \"3000000\": the wait between moves is at most "
         "2147483 s. The exposure does not start."},
        {"the first field in error is named: rows before a bad step",
         texts("0", "1", "x", "1", "1"), &kPointLocale, run::Action::List,
         "The field \"Row\" holds \"0\": the grid's rows are a whole number, at least 1. The "
         "exposure does not start."},
    };
    for (const RefuseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is read with its own locale and action, and the whole refusal text must match.
        const runinputs::GridReading r = runinputs::readGrid(c.fields, *c.locale, c.action);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.refusal.toStdString(), std::string(c.refusal));
    }
}

struct TimesCase
{
    const char *name;
    QStringList texts;
    // An empty timesMs marks a refused case. Its refusal holds %1, which is filled with the
    // offending text.
    QVector<int> timesMs; // empty: refused
    const char *refusal;
};

TEST(RunInputs, ListTimesAreWholeMillisecondsOfAtLeastOne)
{
    // Every refused list puts its bad value second, so the message names Row 2 and quotes
    // texts[1]; rows are counted from 1.
    const char *const row2 = "Row 2 has the exposure time \"%1\": an exposure time is a whole "
                             "number of milliseconds, at least 1. The exposure does not start.";
    const TimesCase cases[] = {
        {"whole numbers", {"100", "1", "2500"}, {100, 1, 2500}, ""},
        {"spaces around", {" 100", "20 "}, {100, 20}, ""},
        {"zero", {"100", "0"}, {}, row2},
        {"negative", {"100", "-5"}, {}, row2},
        {"a fraction", {"100", "1.5"}, {}, row2},
        {"empty", {"100", ""}, {}, row2},
        {"text", {"100", "ten"}, {}, row2},
        {"beyond an int", {"100", "3000000000"}, {}, row2},
        {"the first bad row is named", {"100", "x", "y"}, {}, row2},
    };
    for (const TimesCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is trimmed and must be a whole number of milliseconds of at least 1 that fits
        // an int; "3000000000" is refused.
        const runinputs::TimesReading r = runinputs::readListTimes(c.texts);
        if (c.timesMs.isEmpty()) {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.refusal, QString::fromUtf8(c.refusal).arg(c.texts[1]));
        } else {
            EXPECT_TRUE(r.ok()) << r.refusal.toStdString();
            EXPECT_EQ(r.timesMs, c.timesMs);
        }
    }
}

TEST(RunInputs, ShutterTimeIsAtLeastOneMillisecond)
{
    // The shutter time is read in seconds and turned into milliseconds. 0.0019 s gives 1.9 ms,
    // truncated to 1, while 0.0009 s is below 1 ms and refused.
    const char *const refused =
        "The shutter time \"%1\" s is below 0.001 s or not a number. The exposure does not start.";
    const TimesCase cases[] = {
        {"the default", {"0.5"}, {500}, ""},
        {"one millisecond", {"0.001"}, {1}, ""},
        {"truncated toward zero", {"0.0019"}, {1}, ""},
        {"held at the limit of an int", {"1e12"}, {2147483647}, ""},
        {"below a millisecond", {"0.0009"}, {}, refused},
        {"zero", {"0"}, {}, refused},
        {"negative", {"-1"}, {}, refused},
        {"not a number", {"half"}, {}, refused},
        {"a decimal comma, as before", {"0,5"}, {}, refused},
    };
    for (const TimesCase &c : cases) {
        SCOPED_TRACE(c.name);
        // readShutterTime takes no locale, so "0,5" is refused under any locale.
        const runinputs::TimesReading r = runinputs::readShutterTime(c.texts[0]);
        if (c.timesMs.isEmpty()) {
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.refusal, QString::fromUtf8(c.refusal).arg(c.texts[0]));
        } else {
            EXPECT_TRUE(r.ok()) << r.refusal.toStdString();
            EXPECT_EQ(r.timesMs, c.timesMs);
        }
    }
}

} // namespace
