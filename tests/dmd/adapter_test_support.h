#pragma once

// Shared pieces of the board adapter tests: a fixture with a fresh fake board per
// test, stdout capture, and the working folder that holds the running log.

#include "dmd/wlp_adapter.h"
#include "tests/dmd/fake_wlp_board.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace adaptertest {

// The working directory of the whole test binary (with its RunningLog folder), set
// before the first adapter starts the running log.
QString workDir();

// Everything `action` writes on standard output (through the background writer).
std::string printedBy(const std::function<void()> &action);

// n file names "f1" ... "fn".
std::vector<std::string> fileNames(int n);

class AdapterTest : public ::testing::Test
{
protected:
    void SetUp() override { fakeboard::reset(); }

    // A new adapter on the fake board; its start-up texts are dropped.
    WlpAdapter &make();
    // make() and openDevice(); fails the test when the board does not open.
    WlpAdapter &makeOpen();
    // Opens, selects n files and downloads them with the facade's settings.
    WlpAdapter &makeDownloaded(int n);

    std::unique_ptr<WlpAdapter> adapter;
};

} // namespace adaptertest
