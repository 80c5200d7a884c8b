/*
 * Checks the LC8 panel's generated form and its setters. Each test builds an LC8 with no parent
 * and finds its displays and labels by object name through findChild. The first compares the
 * form's size, size policy, style sheets, digit counts and the labels' readable text. The second
 * calls the numeric and string setters in turn and checks that each changes only its own display.
 */
#include "uv/lc8.h"

#include <QLCDNumber>
#include <QLabel>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace {

// Returns null when no QLCDNumber child carries that object name, so callers must check before
// dereferencing.
QLCDNumber *display(LC8 &panel, const char *name)
{
    return panel.findChild<QLCDNumber *>(QLatin1String(name));
}

TEST(LC8Panel, BuildsTheFormAsTheStationShowsIt)
{
    LC8 panel(nullptr);
    EXPECT_EQ(panel.objectName(), QStringLiteral("LC8Class"));
    EXPECT_EQ(panel.size(), QSize(290, 90));
    EXPECT_EQ(panel.minimumSize(), QSize(290, 90));
    EXPECT_EQ(panel.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(panel.styleSheet(), QStringLiteral("background-color: rgb(255, 85, 255);"));
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("LC8"));
    for (const char *name : {"lcdNumber", "lcdNumber_2"}) {
        QLCDNumber *lcd = display(panel, name);
        ASSERT_NE(lcd, nullptr) << name;
        EXPECT_EQ(lcd->digitCount(), 5);
        EXPECT_EQ(lcd->value(), 0.0);
        EXPECT_FALSE(lcd->smallDecimalPoint());
        EXPECT_EQ(lcd->frameShape(), QFrame::NoFrame);
        // Only the start is compared here, because each display's sheet may carry more after the
        // colour; lcdNumber's whole sheet is pinned just below.
        EXPECT_TRUE(
            lcd->styleSheet().startsWith(QStringLiteral("background-color: rgb(255, 255, 0);")));
    }
    // The exact value ends in a newline, so an equality check without it would fail.
    EXPECT_EQ(display(panel, "lcdNumber")->styleSheet(),
              QStringLiteral("background-color: rgb(255, 255, 0);\n"));
    // The labels hold rich text: what the operator reads is its plain text, all of it.
    const struct
    {
        const char *name;
        const char *text;
    } labels[] = {{"label", "Intensity"}, {"label_2", "Timer"}, {"label_5", "%"}, {"label_3", "s"}};
    for (const auto &expected : labels) {
        auto *label = panel.findChild<QLabel *>(QLatin1String(expected.name));
        ASSERT_NE(label, nullptr) << expected.name;
        // Converting through QTextDocumentFragment drops the HTML markup, so the test compares the
        // words shown rather than the stored rich text.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(label->text()).toPlainText().toStdString(),
                  expected.text)
            << expected.name;
    }
    // The colour and the point size only survive in the HTML, so they are checked as substrings of
    // the raw text rather than of the plain text.
    EXPECT_TRUE(panel.findChild<QLabel *>(QStringLiteral("label"))
                    ->text()
                    .contains(QStringLiteral("#ffffff")));
    EXPECT_TRUE(panel.findChild<QLabel *>(QStringLiteral("label_3"))
                    ->text()
                    .contains(QStringLiteral("28pt")));
}

TEST(LC8Panel, EachSetterFeedsOnlyItsOwnDisplay)
{
    LC8 panel(nullptr);
    QLCDNumber *intensity = display(panel, "lcdNumber");
    QLCDNumber *shutter = display(panel, "lcdNumber_2");

    panel.setIntensity(57);
    EXPECT_EQ(intensity->intValue(), 57);
    // The shutter display still reads its initial 0.0 after the intensity is set, which shows the
    // two setters are not cross-wired.
    EXPECT_EQ(shutter->value(), 0.0);

    panel.setShutterTime(0.5);
    EXPECT_DOUBLE_EQ(shutter->value(), 0.5);
    EXPECT_EQ(intensity->intValue(), 57);

    // The string overloads parse their text, so "1.25" shows as 1.25 and "12" as 12 on the
    // matching display.
    panel.setShutterTime(QStringLiteral("1.25"));
    EXPECT_DOUBLE_EQ(shutter->value(), 1.25);
    panel.setIntensity(QStringLiteral("12"));
    EXPECT_EQ(intensity->intValue(), 12);
}

} // namespace
