// A design job on a GDSII layout in the window: the layout opens with the
// job's top cell and layers, reads back as the same job, and saved and opened
// again is the same job with the same choice on the "Design" tab.
#include "job/job_file.h"
#include "tests/job/job_fixture.h"
#include "tests/layout/layout_fixtures.h"
#include "tests/support/test_support.h"
#include "ui/design_tab.h"
#include "ui/veldra.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Database unit 1 nm. Two top cells: CHIP (layer 1/0 and a block on 2/0, a
// box type on 5/2) and SMALL (one square on 1/0); CHIP comes first.
gdstest::Bytes twoCellLayout()
{
    gdstest::GdsWriter w(1e-9);
    w.beginCell("CHIP");
    w.rect(1, 0, 0, 1'000'000, 300'000);
    w.rect(2, 1'500'000, 0, 1'600'000, 100'000);
    w.box(5, 2, 100'000, 100'000, 200'000, 200'000);
    w.endCell();
    w.beginCell("SMALL");
    w.rect(1, 0, 0, 300'000, 300'000);
    w.endCell();
    return w.finish();
}

class LayoutJobWindow : public ::testing::Test
{
public:
    LayoutJobWindow()
    {
        EXPECT_TRUE(layouttest::writeFile(folder.file("chip.gds"), twoCellLayout()));
        designTab = window.findChild<DesignTab *>(QStringLiteral("designTab"));
        EXPECT_NE(designTab, nullptr);
    }

    job::Job layoutJob(const QString &topCell, const QStringList &layers) const
    {
        job::Job j = jobtest::fullJob(folder, job::Action::Design, false);
        j.design.file = folder.file("chip.gds");
        j.design.pitchYum.reset();
        j.design.pitchXum = 2;
        j.design.overlapMirrors = 0;
        j.design.exposure = {false, 40, 0};
        j.design.topCell = topCell;
        j.design.layers = layers;
        return j;
    }

    testsupport::ScopedWorkDir workDir;
    testsupport::NoInstruments noInstruments;
    jobtest::JobFolder folder;
    VELDRA window;
    DesignTab *designTab = nullptr;
};

TEST_F(LayoutJobWindow, TheLayoutOpensWithTheJobsChoiceAndKeepsIt)
{
    struct Case
    {
        const char *name;
        QString topCell;
        QStringList layers;
        std::optional<job::Exposure> exposure; // none: the job's time
        QString shownTopCell;
        QStringList shownLayers;
    };
    const QStringList all{"1/0", "2/0", "5/2"};
    const Case cases[] = {
        {"no choice: as the file opens", "", {}, {}, "CHIP", all},
        {"another top cell and one layer", "SMALL", {"1/0"}, {}, "SMALL", {"1/0"}},
        {"layers alone", "", {"2/0", "5/2"}, {}, "CHIP", {"2/0", "5/2"}},
        {"layers in the file's other order", "CHIP", {"5/2", "1/0"}, {}, "CHIP", {"1/0", "5/2"}},
        {"the file's own choice named", "CHIP", all, {}, "CHIP", all},
        {"by dose", "SMALL", {"1/0"}, job::Exposure{true, 0, 30}, "SMALL", {"1/0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = layoutJob(c.topCell, c.layers);
        if (c.exposure) {
            j.design.exposure = *c.exposure;
        }
        window.showJob(j, folder.file("shown.veldra-job"), QStringLiteral("0"));
        ASSERT_TRUE(designTab->isLayout());
        EXPECT_EQ(designTab->layoutTopCell(), c.shownTopCell);
        EXPECT_EQ(designTab->layoutLayers(), c.shownLayers);
        EXPECT_EQ(window.findChild<QComboBox *>(QStringLiteral("designTopCellBox"))->currentText(),
                  c.shownTopCell);
        EXPECT_EQ(window.jobFromFields(), j);

        ASSERT_TRUE(window.saveJob(folder.jobPath()));
        window.showJob(jobtest::fullJob(folder, job::Action::List, false),
                       folder.file("other.veldra-job"), QStringLiteral("0"));
        EXPECT_FALSE(designTab->isLayout());
        ASSERT_TRUE(window.openJob(folder.jobPath()));
        EXPECT_EQ(window.jobFromFields(), j);
        EXPECT_EQ(designTab->layoutTopCell(), c.shownTopCell);
        EXPECT_EQ(designTab->layoutLayers(), c.shownLayers);
        EXPECT_FALSE(window.isWindowModified());
    }
}

// The choice the operator makes on the tab is the job's, and marks it changed.
TEST_F(LayoutJobWindow, TheChoiceMadeOnTheTabIsTheJobs)
{
    struct Case
    {
        const char *name;
        std::function<void(LayoutJobWindow &)> choose;
        QString topCell; // on the tab
        QStringList layers;
        QString jobTopCell; // in the job: none while it is the file's own
        QStringList jobLayers;
    };
    const auto untick = [](const char *layer) {
        return [layer](LayoutJobWindow &t) {
            auto *list = t.window.findChild<QListWidget *>(QStringLiteral("designLayerList"));
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->text().startsWith(QLatin1String(layer))) {
                    list->item(i)->setCheckState(Qt::Unchecked);
                }
            }
        };
    };
    const Case cases[] = {
        {"another top cell",
         [](LayoutJobWindow &t) {
             t.window.findChild<QComboBox *>(QStringLiteral("designTopCellBox"))
                 ->setCurrentText(QStringLiteral("SMALL"));
         },
         "SMALL",
         {"1/0", "2/0", "5/2"},
         "SMALL",
         {}},
        {"a layer unticked", untick("2/0"), "CHIP", {"1/0", "5/2"}, "", {"1/0", "5/2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const job::Job j = layoutJob("", {});
        window.showJob(j, folder.jobPath(), QStringLiteral("0"));
        ASSERT_TRUE(designTab->isLayout());
        c.choose(*this);
        EXPECT_EQ(designTab->layoutTopCell(), c.topCell);
        EXPECT_EQ(designTab->layoutLayers(), c.layers);
        job::Job expected = j;
        expected.design.topCell = c.jobTopCell;
        expected.design.layers = c.jobLayers;
        EXPECT_EQ(window.jobFromFields(), expected);
        EXPECT_TRUE(window.isWindowModified());
    }
}

// A choice the layout cannot give is not replaced by another: the tab says
// why, holds no layout (so its run is refused), and the job keeps the choice.
TEST_F(LayoutJobWindow, AChoiceTheLayoutLacksIsNamedAndKept)
{
    struct Case
    {
        const char *name;
        QString topCell;
        QStringList layers;
        const char *what; // the first thing the file lacks, named
    };
    const Case cases[] = {
        {"a cell the file lacks", "NONE", {}, "has no top cell \"NONE\""},
        {"a layer the file lacks", "CHIP", {"1/0", "9/9"}, "has no layer 9/9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const job::Job j = layoutJob(c.topCell, c.layers);
        window.showJob(j, folder.jobPath(), QStringLiteral("0"));
        EXPECT_FALSE(designTab->isLayout());
        EXPECT_TRUE(designTab->tilesText().contains(QStringLiteral("as the job chooses")))
            << designTab->tilesText().toStdString();
        EXPECT_TRUE(designTab->tilesText().contains(QString::fromUtf8(c.what)))
            << designTab->tilesText().toStdString();
        EXPECT_EQ(window.findChild<QLineEdit *>(QStringLiteral("designPathEdit"))->text(),
                  QDir::toNativeSeparators(folder.file("chip.gds")));
        EXPECT_EQ(window.jobFromFields(), j);
        EXPECT_FALSE(window.isWindowModified());
    }
}

} // namespace
