#pragma once

// A virtual station in a temporary working directory: the virtual UV source on
// ports/COM3, the virtual board and stage libraries (found through
// LD_LIBRARY_PATH, set by the test's environment) with their journals, an
// allblack.bmp, and masks made for the test. The main window is built on it
// exactly as the program builds it, and the journals tell what the station did.

#include "tests/support/test_support.h"
#include "tests/support/virtual_lamp.h"
#include "ui/veldra.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace e2e {

struct StageCall
{
    qint64 us = 0; // when the call returned
    qint64 tookUs = 0;
    QString call; // e.g. "LSX_MoveRel"
    QStringList args;
    double x = 0, y = 0; // position after the call
};

struct BoardEvent
{
    qint64 us = 0;
    QString event; // e.g. "STEP", "LOAD", "CMD"
    QMap<QString, QString> fields;
};

struct UvEvent
{
    qint64 us = 0;
    QString kind; // "RX", "TX", ...
    QString text;
};

// One exposure as the board shows it: the mask's step and the black frame's.
struct Exposure
{
    int mask = -1;       // index of the mask in the downloaded list
    qint64 onUs = 0;     // the mask's trigger
    qint64 offUs = 0;    // the black frame's trigger
    double x = 0, y = 0; // where the stage stood
};

struct StationOptions
{
    bool uvSource = true;
    bool blackFrame = true;
    bool board = true; // false: the board library is told to fail its open
    // Options of the virtual UV source beyond the station's own.
    QStringList lampOptions = {};
    // Failures the board injects (WLP_SIM_FAIL), when the board opens.
    QByteArray boardFailures = {};
};

class Station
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

    QVector<StageCall> stageCalls() const;
    QVector<BoardEvent> boardEvents() const;
    QVector<UvEvent> uvEvents() const;
    QStringList uvCommands() const; // what the lamp received, in order
    // The journal time of the first event of the lamp's with this kind and
    // text at or after `fromUs`, or -1.
    qint64 uvEventAt(const QString &kind, const QString &text, qint64 fromUs = 0) const;
    // Mask exposures from the board's journal, with the stage position of each.
    QVector<Exposure> exposures() const;
    // The stage positions at which the stage stood still between moves,
    // starting with the origin of the action.
    QVector<QPointF> spots() const;

    // Every Qt message the program wrote into Log/KESL_Log.txt.
    QStringList messageLog() const;

    QString path() const { return workDir.path(); }
    testsupport::MessageBoxCatcher &messageBoxes() { return *catcher; }

private:
    testsupport::ScopedWorkDir workDir;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<testsupport::MessageBoxCatcher> catcher;
    std::unique_ptr<testsupport::VirtualLamp> uvSource;
    std::unique_ptr<VELDRA> mainWindow;
};

// Counting in the journals, from `fromUs` on (CLOCK_MONOTONIC microseconds, the
// journals' clock; 0 counts everything).
qint64 nowUs();
// Masks the board put up: steps onto odd slots.
int masksShown(const Station &station, qint64 fromUs = 0);
// Lines of the lamp's journal of one kind ("RX", "TX") and text.
int uvCount(const Station &station, const char *kind, const char *text, qint64 fromUs = 0);
// Calls of the stage library by name.
int stageCount(const Station &station, const char *call);

} // namespace e2e
