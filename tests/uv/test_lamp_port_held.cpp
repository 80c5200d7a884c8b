// The lamp's port belongs to one program: a second opener, by the same name,
// by the device behind the name, or from another process, is refused at once
// with a message that says so, and the first keeps the lamp.
#include "uv/lc8_control.h"

#include "tests/support/test_support.h"
#include "tests/support/virtual_lamp.h"
#include "tests/uv/lc8_recorder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct LampFolder
{
    testsupport::ScopedWorkDir work;
};

// The virtual lamp on ports/COM3 of a fresh working directory.
class Lamp : public LampFolder, public testsupport::VirtualLamp
{
public:
    Lamp() : testsupport::VirtualLamp(work.path()) {}
    // The pseudo-terminal behind the COM name.
    QString device() const { return QFileInfo(link()).symLinkTarget(); }
};

// The first program's controller, with the lamp answering it.
void openFirst(LC8Control &first, lc8test::Recorder &recorder)
{
    QObject::connect(&first, &LC8Control::signalConnected, &first, &LC8Control::queryIntensity);
    first.openPort(QStringLiteral("COM3"));
    ASSERT_TRUE(first.isPortOpen()) << first.openFailure().toStdString();
    EXPECT_TRUE(first.openFailure().isEmpty());
    ASSERT_TRUE(testsupport::waitFor([&] { return recorder.count("intensity 50") == 1; }, 5000));
}

struct SecondCase
{
    const char *name;
    bool byDevice; // the pseudo-terminal's own path instead of "COM3"
};

TEST(LampPortHeld, ASecondOpenerIsRefusedAndTheFirstKeepsTheLamp)
{
    // By the device path, neither the serial library's lock file (named after
    // the path given) nor its exclusive mode (which root passes) refuses it.
    const SecondCase cases[] = {{"by the same name", false},
                                {"by the device behind the name", true}};
    for (const SecondCase &c : cases) {
        SCOPED_TRACE(c.name);
        Lamp lamp;
        ASSERT_TRUE(lamp.started);
        LC8Control first;
        lc8test::Recorder recorder(first);
        openFirst(first, recorder);

        LC8Control second;
        const QString name = c.byDevice ? lamp.device() : QStringLiteral("COM3");
        ASSERT_FALSE(name.isEmpty());
        lamp.skipWritten();
        second.openPort(name);
        EXPECT_FALSE(second.isPortOpen());
        EXPECT_EQ(second.openFailure(), LC8Control::heldElsewhereText(name));
        EXPECT_TRUE(second.openFailure().contains(
            "is held by another program; it stays with that program"));

        // The first still has the lamp, and the second sent it nothing.
        first.queryIntensity();
        ASSERT_TRUE(
            testsupport::waitFor([&] { return recorder.count("intensity 50") == 2; }, 5000));
        EXPECT_EQ(lamp.commands(), QStringList{"INTQ"});

        // Once the first lets go, the port can be taken.
        first.closePort();
        second.openPort(name);
        EXPECT_TRUE(second.isPortOpen()) << second.openFailure().toStdString();
        EXPECT_TRUE(second.openFailure().isEmpty());
        second.closePort();
    }
}

// Another process: the child opens the port the parent holds and reports on
// its exit status and standard error.
TEST(LampPortHeld, AnotherProgramIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Lamp lamp;
    ASSERT_TRUE(lamp.started);
    LC8Control first;
    lc8test::Recorder recorder(first);
    openFirst(first, recorder);
    const QString device = lamp.device();
    EXPECT_EXIT(
        {
            LC8Control other;
            other.openPort(device);
            std::fprintf(stderr, "%s\n", qPrintable(other.openFailure()));
            std::fflush(stderr);
            std::_Exit(other.isPortOpen() ? 0 : 7);
        },
        ::testing::ExitedWithCode(7), "is held by another program");
    EXPECT_TRUE(first.isPortOpen());
}

// A port that is not there is not "held": the message says what the system said.
TEST(LampPortHeld, APortThatIsNotThereIsNotCalledHeld)
{
    testsupport::ScopedWorkDir work;
    LC8Control control;
    control.openPort(work.filePath("no-such-device"));
    EXPECT_FALSE(control.isPortOpen());
    EXPECT_TRUE(control.openFailure().startsWith("The UV source's port "))
        << control.openFailure().toStdString();
    EXPECT_TRUE(control.openFailure().contains("could not be opened"))
        << control.openFailure().toStdString();
    EXPECT_FALSE(control.openFailure().contains("another program"))
        << control.openFailure().toStdString();
}

} // namespace
