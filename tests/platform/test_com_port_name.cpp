#include "platform/com_port_name.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A working directory with a "ports" folder: COM3 links to a device that exists,
// COM5 is a link whose target is gone, COM9 (not a port the station offers) links
// to a device too.
class ComPortName : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(ports);
        fs::create_symlink("/dev/null", ports / "COM3");
        fs::create_symlink(work / "gone", ports / "COM5");
        fs::create_symlink("/dev/null", ports / "COM9");
    }

    testsupport::ScopedWorkDir scoped;
    fs::path work{scoped.path().toStdString()};
    fs::path ports{work / "ports"};
};

TEST_F(ComPortName, MapsWindowsNamesToTheLinkOrTheSerialPortAndKeepsOtherNames)
{
    const struct
    {
        const char *name;
        std::string expected;
    } cases[] = {
        {"COM3", (ports / "COM3").string()}, // link present: the link is the device
        {"COM5", (ports / "COM5").string()}, // dangling link: still the link, so the open fails
        {"COM1", "/dev/ttyS0"},              // no link: the platform's serial ports
        {"COM4", "/dev/ttyS3"},
        {"COM8", "/dev/ttyS7"},
        {"COM9", "COM9"}, // outside COM1 to COM8: as given, even with a link
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"COM03", "COM03"},
        {"com3", "com3"},
        {"COM3 ", "COM3 "},
        {"COM", "COM"},
        {"", ""},
        {"ttyUSB0", "ttyUSB0"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::comPortDevice(c.name, work.string()), c.expected) << c.name;
    }
}

TEST_F(ComPortName, AWorkingDirectoryWithoutPortsFolderGivesTheSerialPorts)
{
    fs::remove_all(ports);
    EXPECT_EQ(platform::comPortDevice("COM3", work.string()), "/dev/ttyS2");
}

TEST_F(ComPortName, ARelativeWorkingDirectoryStillGivesAnAbsoluteLinkPath)
{
    // The serial library would put "/dev/" in front of a relative name.
    EXPECT_EQ(platform::comPortDevice("COM3", "."), (ports / "COM3").string());
}

} // namespace
