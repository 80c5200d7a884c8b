#include "tests/dmd/adapter_test_support.h"

#include "platform/background_writer.h"

#include <QDir>
#include <QTemporaryDir>

namespace adaptertest {

namespace {

QTemporaryDir *folder = nullptr;

// glog opens its file once per process, relative to the working directory of that
// moment: every test of this binary runs in one folder that has a RunningLog folder.
class RunningLogFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        previous = QDir::currentPath();
        folder = new QTemporaryDir;
        ASSERT_TRUE(folder->isValid());
        ASSERT_TRUE(QDir(folder->path()).mkpath(QStringLiteral("RunningLog")));
        ASSERT_TRUE(QDir::setCurrent(folder->path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        delete folder;
        folder = nullptr;
    }

private:
    QString previous;
};

::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new RunningLogFolder);

} // namespace

QString workDir()
{
    return folder != nullptr ? folder->path() : QString();
}

std::string printedBy(const std::function<void()> &action)
{
    // The adapter's texts reach standard output through the background writer:
    // what came before is written out first, and what the action said is waited for.
    EXPECT_TRUE(platform::BackgroundWriter::instance().waitWritten());
    ::testing::internal::CaptureStdout();
    action();
    EXPECT_TRUE(platform::BackgroundWriter::instance().waitWritten());
    return ::testing::internal::GetCapturedStdout();
}

std::vector<std::string> fileNames(int n)
{
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        names.push_back("f" + std::to_string(i));
    }
    return names;
}

WlpAdapter &AdapterTest::make()
{
    printedBy([this] { adapter = std::make_unique<WlpAdapter>(fakeboard::table()); });
    return *adapter;
}

WlpAdapter &AdapterTest::makeOpen()
{
    make();
    bool opened = false;
    printedBy([&] { opened = adapter->openDevice(); });
    EXPECT_TRUE(opened);
    return *adapter;
}

WlpAdapter &AdapterTest::makeDownloaded(int n)
{
    makeOpen();
    bool done = false;
    printedBy([&] {
        adapter->selectFiles(fileNames(n));
        done = adapter->download(5000, 0, 1, 0, 0);
    });
    EXPECT_TRUE(done);
    return *adapter;
}

} // namespace adaptertest
