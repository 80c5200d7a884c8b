#pragma once

// A virtual station in a temporary working directory: the virtual UV source on
// ports/COM3, the virtual board and stage libraries (found through
// LD_LIBRARY_PATH, set by the test's environment) with their journals, an
// allblack.bmp, and masks made for the test. The main window is built on it
// exactly as the program builds it, and the journals tell what the station did.

#include "tests/e2e/journals.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_lamp.h"
#include "ui/veldra.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

namespace e2e {

struct StationOptions
{
    bool uvSource = true;
    bool blackFrame = true;
    bool board = true; // false: the board library is told to fail its open
    // Options of the virtual UV source beyond the station's own.
    QStringList lampOptions = {};
    // Failures the board injects (WLP_SIM_FAIL), when the board opens.
    QByteArray boardFailures = {};
    // The board's memory in MB (WLP_SIM_MEMORY_MB); empty: the board's default.
    QByteArray boardMemoryMb = {};
    // Calls the board holds up (WLP_SIM_HANG); a test gives them an end, so
    // that the board library is free again for the next station.
    QByteArray boardHangs = {};
};

class Station : public Journals
{
public:
    explicit Station(const StationOptions &options = StationOptions());
    ~Station();

    // The main window on this station (built on first use).
    VELDRA &window();
    template <typename T> T *widget(const char *name)
    {
        return window().findChild<T *>(QLatin1String(name));
    }

    // Masks of the board's size with distinct patterns; returns their paths.
    QStringList makeMasks(int count);
    // Adds the given masks to the list through "Add", each with the given time.
    void addMasks(const QStringList &paths, const QString &timeMs);
    // Chooses the single mask through "open".
    void chooseSingleMask(const QString &path);
    // Sets the grid: rows, columns, steps and the wait, as the operator types them.
    void setGrid(const QString &rows, const QString &columns, const QString &stepX = "1.5",
                 const QString &stepY = "1.5", const QString &waitS = "0.01");

    void click(const char *buttonName);
    // Waits until the running action has ended (the Stop button is disabled
    // again and the controls are back).
    bool waitIdle(int timeoutMs = 20000);
    // Waits for the virtual UV source to have received `count` commands `text`.
    bool waitUvCommands(const QString &text, int count, int timeoutMs = 5000);

    QString path() const { return workDir.path(); }
    // What the virtual board holds in memory slot `slot`: 1 bit a mirror, rows
    // from the top, 128 bytes a row of its 1024 x 768 mirrors; empty, after a
    // failure, when the board is not open in this process or of another size.
    std::vector<std::uint8_t> boardSlot(int slot) const;
    testsupport::MessageBoxCatcher &messageBoxes() { return *catcher; }

private:
    testsupport::ScopedWorkDir workDir;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<testsupport::MessageBoxCatcher> catcher;
    std::unique_ptr<testsupport::VirtualLamp> uvSource;
    std::unique_ptr<VELDRA> mainWindow;
};

} // namespace e2e
