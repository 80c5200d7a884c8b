// The plan a job stands for: the run engine's own builders fed with the job's
// settings; the same plan after the job is saved and opened again.
#include "job/job_file.h"
#include "job/job_plan.h"
#include "tests/job/job_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using jobtest::JobFolder;

// Everything a plan says, as text, so two plans compare in one assertion and a
// difference shows where it is.
std::string describe(const run::ExposurePlan &p)
{
    std::ostringstream s;
    s << int(p.action) << " grid " << p.grid.rows << 'x' << p.grid.columns << ' ' << p.grid.stepXmm
      << ',' << p.grid.stepYmm << " wait " << p.waitMs << " oneSpot " << p.oneSpot << "\nframes:";
    for (const run::PlanFrame &f : p.frames) {
        s << ' ' << f.file.toStdString() << '#' << f.listRow;
    }
    for (const run::PlanSpot &spot : p.spots) {
        s << "\n"
          << spot.row << ',' << spot.column << " at " << spot.xMm << ',' << spot.yMm << " move "
          << spot.moveXmm << ',' << spot.moveYmm << ':';
        for (const run::PlanExposure &e : spot.exposures) {
            s << ' ' << e.frame << '/' << e.timeMs << "ms/" << e.doseMjCm2 << "mJ";
        }
    }
    return s.str();
}

// Saved and opened again, every action that has a plan gives the same plan.
TEST(JobPlan, ASavedJobOpensToTheSamePlan)
{
    JobFolder folder;
    for (const job::Action action :
         {job::Action::List, job::Action::Single, job::Action::Preview}) {
        for (const bool byDose : {false, true}) {
            SCOPED_TRACE(job::actionText(action).toStdString() + (byDose ? ", by dose" : ""));
            const job::Job saved = jobtest::fullJob(folder, action, byDose);
            ASSERT_TRUE(job::writeJobFile(saved, folder.jobPath()).ok);
            const job::ReadResult read = job::readJobFile(folder.jobPath());
            ASSERT_TRUE(read.ok);
            for (const std::optional<double> irradiance :
                 {std::optional<double>(), std::optional<double>(20.0)}) {
                const job::JobPlan before = job::planOfJob(saved, irradiance);
                const job::JobPlan after = job::planOfJob(read.job, irradiance);
                ASSERT_TRUE(before.ok) << before.why.toStdString();
                ASSERT_TRUE(after.ok);
                EXPECT_EQ(describe(after.plan), describe(before.plan));
            }
        }
    }
}

// Each setting that shapes a plan changes it: the job's plan is built from
// the job, not from defaults.
TEST(JobPlan, EverySettingOfTheWalkShapesThePlan)
{
    JobFolder folder;
    const job::Job base = jobtest::fullJob(folder, job::Action::List, false);
    const std::string basePlan = describe(job::planOfJob(base).plan);
    for (const jobtest::FieldChange &c : jobtest::everyFieldChange(folder)) {
        const std::string key = c.key;
        const bool shapesListPlan =
            key == "action" || key.rfind("list", 0) == 0 || key.rfind("grid.", 0) == 0;
        if (!shapesListPlan) {
            continue;
        }
        SCOPED_TRACE(key);
        job::Job changed = base;
        c.change(changed);
        const job::JobPlan plan = job::planOfJob(changed);
        if (changed.list.isEmpty()) {
            EXPECT_FALSE(plan.ok);
            continue;
        }
        ASSERT_TRUE(plan.ok);
        EXPECT_NE(describe(plan.plan), basePlan);
    }
}

TEST(JobPlan, ListAndSingleFollowTheirBuilders)
{
    JobFolder folder;
    const job::Job j = jobtest::fullJob(folder, job::Action::List, false);
    const run::GridInputs grid{3, 4, 0.25, 2.125, 300};
    const run::ExposurePlan list = run::listPlan(
        {folder.file("masks/a.bmp"), folder.outsideMask(), folder.file("masks/b.bmp")},
        {120, 7, 2500}, grid, true);
    EXPECT_EQ(describe(job::planOfJob(j).plan), describe(list));

    job::Job single = j;
    single.action = job::Action::Single;
    EXPECT_EQ(describe(job::planOfJob(single).plan),
              describe(run::singlePlan(folder.file("c.bmp"), 750, grid)));

    job::Job preview = j;
    preview.action = job::Action::Preview;
    EXPECT_EQ(describe(job::planOfJob(preview).plan), describe(run::previewPlan(grid)));
}

// Doses stay beside their exposures; the lamp's irradiance gives their times.
TEST(JobPlan, DosesAreCarriedAndTimedByTheIrradiance)
{
    JobFolder folder;
    job::Job j = jobtest::fullJob(folder, job::Action::List, true);
    j.listOnOneSpot = true;
    j.grid.rows = j.grid.columns = 1;
    const job::JobPlan unknown = job::planOfJob(j);
    ASSERT_TRUE(unknown.ok);
    const auto &without = unknown.plan.spots.at(0).exposures;
    ASSERT_EQ(without.size(), 3u);
    EXPECT_EQ(without[0].doseMjCm2, 35.5);
    EXPECT_EQ(without[0].timeMs, 0);
    EXPECT_EQ(without[1].doseMjCm2, 0); // typed in milliseconds
    EXPECT_EQ(without[1].timeMs, 7);
    EXPECT_EQ(without[2].doseMjCm2, 0.25);

    const job::JobPlan timed = job::planOfJob(j, 20.0);
    const auto &with = timed.plan.spots.at(0).exposures;
    EXPECT_EQ(with[0].timeMs, 1775); // 35.5 mJ/cm² at 20 mW/cm²
    EXPECT_EQ(with[1].timeMs, 7);
    EXPECT_EQ(with[2].timeMs, 13); // 12.5 ms rounds up
    EXPECT_EQ(with[0].doseMjCm2, 35.5);
}

struct DoseCase
{
    double doseMjCm2;
    double irradianceMwCm2;
    int timeMs;
};

TEST(JobPlan, DoseTimesRoundToWholeMillisecondsOfAtLeastOne)
{
    const DoseCase cases[] = {
        {50, 20, 2500}, {1, 3, 333},    {2, 3, 667},        {0.0004, 1, 1},
        {0.0006, 1, 1}, {0.0015, 1, 2}, {100, 0.5, 200000},
    };
    for (const DoseCase &c : cases) {
        EXPECT_EQ(job::timeMsForDose(c.doseMjCm2, c.irradianceMwCm2), c.timeMs)
            << c.doseMjCm2 << " mJ/cm² at " << c.irradianceMwCm2 << " mW/cm²";
    }
}

TEST(JobPlan, TheWaitRoundsToTheNearestMillisecond)
{
    const std::pair<double, int> cases[] = {
        {0.29, 290}, {0.5, 500}, {0.0004, 0}, {0.0006, 1}, {12.3456, 12346}};
    for (const auto &[seconds, ms] : cases) {
        job::Grid g;
        g.waitS = seconds;
        EXPECT_EQ(job::gridInputs(g).waitMs, ms) << seconds;
    }
}

TEST(JobPlan, NoPlanIsMadeUpForWhatCannotBePlanned)
{
    JobFolder folder;
    struct Case
    {
        const char *name;
        std::function<void(job::Job &)> change;
    };
    const Case cases[] = {
        {"an empty list", [](job::Job &j) { j.list.clear(); }},
        {"no single mask",
         [](job::Job &j) {
             j.action = job::Action::Single;
             j.single.mask.clear();
         }},
        {"a design", [](job::Job &j) { j.action = job::Action::Design; }},
        {"a dose series", [](job::Job &j) { j.action = job::Action::DoseSeries; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = jobtest::fullJob(folder, job::Action::List, false);
        c.change(j);
        const job::JobPlan plan = job::planOfJob(j);
        EXPECT_FALSE(plan.ok);
        EXPECT_FALSE(plan.why.isEmpty());
    }
}

} // namespace
