// The plan on the window's central area as a run goes, on the virtual station:
// a list of three masks on a 2 x 3 grid, drawn before the run, while it waits at
// its third spot and after "Stop". Each picture is checked where the plan
// picture's geometry says its spots lie, and saved into plan_pictures/ of the
// folder the test was started in (ctest: the test's build folder) for a reader
// to look at.

#include "tests/e2e/station.h"
#include "core/plan_picture.h"
#include "ui/plan_view.h"

#include <QDir>
#include <QImage>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::Station;

constexpr int MaskCount = 3;
constexpr int SpotCount = 6;

// Where a spot's fill shows whatever is drawn in it: the band above its
// thumbnail, right of the spot's number and clear of the path's arrows.
QPoint fillPoint(const PlanPicture &picture, int spot)
{
    const QRect thumb = planThumbnailRect(picture, spot, 0);
    return QPoint(thumb.center().x() + thumb.width() / 4, thumb.top() - 8);
}

// Which of the test's masks a spot's thumbnail shows: each mask is black with a
// white band of its own (x from 64 k to 64 k + 48 of 1024); -1 when no band or
// more than one is lit.
int maskShown(const QImage &image, const PlanPicture &picture, int spot)
{
    const QRect thumb = planThumbnailRect(picture, spot, 0);
    int shown = -1;
    for (int k = 0; k < MaskCount; ++k) {
        const int x = thumb.left() + (64 * k + 24) * thumb.width() / 1024;
        if (qGray(image.pixel(x, thumb.center().y())) > 160) {
            if (shown != -1) {
                return -1;
            }
            shown = k;
        }
    }
    return shown;
}

QString hex(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
}

class PlanPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        masks = station.makeMasks(MaskCount);
        station.addMasks(masks, QStringLiteral("10"));
        // A long wait between spots holds the run still at each spot while the
        // picture is read.
        station.setGrid(QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1.5"),
                        QStringLiteral("1.5"), QStringLiteral("1"));
        // The plan follows the tab in front: the list's.
        station.widget<QTabWidget>("tabWidget")->setCurrentIndex(0);
        view = station.window().findChild<PlanView *>();
        ASSERT_NE(view, nullptr);
    }

    // The plan at full size, saved under `name` with the window as it stands.
    QImage take(const char *name)
    {
        const QImage image = view->fullPicture();
        QDir folder(startFolder);
        folder.mkpath(QStringLiteral("plan_pictures"));
        folder.cd(QStringLiteral("plan_pictures"));
        EXPECT_TRUE(image.save(folder.filePath(QStringLiteral("%1.png").arg(name))));
        EXPECT_TRUE(station.window().grab().save(
            folder.filePath(QStringLiteral("%1_window.png").arg(name))));
        return image;
    }

    // Each spot's fill, in walking order, against what is expected of it.
    void expectFills(const QImage &image, const QVector<QRgb> &fills)
    {
        ASSERT_EQ(fills.size(), SpotCount);
        for (int spot = 0; spot < SpotCount; ++spot) {
            const QRgb drawn = image.pixel(fillPoint(view->picture(), spot)) | 0xff000000u;
            EXPECT_EQ(hex(drawn), hex(fills[spot])) << "spot " << spot + 1;
        }
    }

    // Taken before the station moves into its own working directory.
    const QString startFolder = QDir::currentPath();
    Station station;
    QStringList masks;
    PlanView *view = nullptr;
};

TEST_F(PlanPictures, ShowThePlanTheRunUnderWayAndItsOutcome)
{
    using namespace planpicture;

    // Before the run: six spots, each with the mask the list gives it in
    // walking order (the list wraps round), all as planned.
    const QImage before = take("plan_before_run");
    ASSERT_EQ(view->picture().plan.action, run::Action::List);
    ASSERT_EQ(int(view->picture().plan.spots.size()), SpotCount);
    ASSERT_EQ(before.size(), planPictureSize(view->picture()));
    for (int spot = 0; spot < SpotCount; ++spot) {
        EXPECT_EQ(maskShown(before, view->picture(), spot), spot % MaskCount)
            << "spot " << spot + 1;
    }
    expectFills(before, {Planned, Planned, Planned, Planned, Planned, Planned});

    // During the run, while it waits at the third spot after its exposure: two
    // spots done, the third under way, three left.
    station.click("listActionButton");
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const run::RunProgress &p = view->picture().state.progress;
            return view->picture().state.phase == PlanRunState::Running && p.spot == 2 &&
                   p.exposuresDone == 3 && !p.exposing && !p.moving;
        },
        15000));
    const QImage during = take("plan_during_run");
    expectFills(during, {Planned, Planned, UnderWay, Left, Left, Left});
    // Thumbnails stay on every spot, done or left.
    for (int spot = 0; spot < SpotCount; ++spot) {
        EXPECT_EQ(maskShown(during, view->picture(), spot), spot % MaskCount)
            << "spot " << spot + 1;
    }
    // The spot under way is framed.
    const QRect thumb = planThumbnailRect(view->picture(), 2, 0);
    const QPoint frame(thumb.center().x(), thumb.top() - 18);
    EXPECT_EQ(hex(during.pixel(frame) | 0xff000000u), hex(Highlight));

    // After "Stop": the three spots reached keep their thumbnails, the others
    // are grey, thumbnails gone.
    station.click("stopButton");
    ASSERT_TRUE(station.waitIdle());
    ASSERT_EQ(view->picture().state.phase, PlanRunState::Ended);
    const QImage after = take("plan_after_stop");
    expectFills(after, {Planned, Planned, Planned, NotReached, NotReached, NotReached});
    for (int spot = 0; spot < SpotCount; ++spot) {
        const QPoint centre = planSpotCentre(view->picture(), spot);
        if (spot < 3) {
            EXPECT_EQ(maskShown(after, view->picture(), spot), spot % MaskCount)
                << "spot " << spot + 1;
        } else {
            EXPECT_EQ(hex(after.pixel(centre) | 0xff000000u), hex(NotReached))
                << "spot " << spot + 1;
        }
    }
    EXPECT_EQ(station.exposures().size(), 3);
}

} // namespace
