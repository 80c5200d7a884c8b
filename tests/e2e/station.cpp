/*
 * Builds a throwaway virtual station in a temporary directory and drives the real main window on
 * it the way an operator would. The constructor sets everything up before any window exists:
 * folders, the black frame, the environment variables the simulated board, stage and lamp read,
 * dead links for the serial ports nobody serves, the lamp process, the box catcher and the message
 * handler. window() creates the main window only on first use, so it always starts after that
 * set-up. The helpers find widgets by object name and swap in file dialogs that answer without
 * asking. boardSlot reads the simulated board's memory back, using what the board journal
 * recorded.
 */
#include "tests/e2e/station.h"
#include "sim/board/virtual_board.h"
#include "tests/support/shared_library.h"

#include <chrono>

#include "app/message_handler.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPointF>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextStream>

#include <gtest/gtest.h>

namespace e2e {

Station::Station(const StationOptions &options)
{
    // setFolder gets the same directory that the journal variables below point into.
    setFolder(workDir.path());
    QDir here(workDir.path());
    here.mkdir(QStringLiteral("Log"));
    here.mkdir(QStringLiteral("RunningLog"));
    here.mkdir(QStringLiteral("ports"));
    here.mkdir(QStringLiteral("masks"));
    if (options.blackFrame) {
        // The black frame is copied only when the options ask for it, so a test can run a station
        // without allblack.bmp.
        QFile::copy(QStringLiteral(":/VELDRA/Resources/black.bmp"),
                    here.filePath(QStringLiteral("allblack.bmp")));
        // Qt gives a file copied out of its resources the resource's read-only permission. Owner
        // write is added so the file can be overwritten or removed along with the directory.
        QFile::setPermissions(here.filePath(QStringLiteral("allblack.bmp")),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    // The environment is process-wide. Each variable is set or cleared here, so nothing left by an
    // earlier station in the same test process carries over.
    qputenv("WLP_SIM_JOURNAL", here.filePath(QStringLiteral("board.journal")).toLocal8Bit());
    qputenv("TANGO_SIM_JOURNAL", here.filePath(QStringLiteral("stage.journal")).toLocal8Bit());
    // Fast moves keep the suite quick; the stage still blocks for each one.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "1000");
    // Without a board, the fixed failure spec is set and boardFailures is ignored. With a board,
    // the test's failures are used, or none at all.
    if (!options.board) {
        qputenv("WLP_SIM_FAIL", "export:1");
    } else if (!options.boardFailures.isEmpty()) {
        qputenv("WLP_SIM_FAIL", options.boardFailures);
    } else {
        qunsetenv("WLP_SIM_FAIL");
    }
    if (!options.boardHangs.isEmpty()) {
        qputenv("WLP_SIM_HANG", options.boardHangs);
    } else {
        qunsetenv("WLP_SIM_HANG");
    }
    if (!options.boardMemoryMb.isEmpty()) {
        qputenv("WLP_SIM_MEMORY_MB", options.boardMemoryMb);
    } else {
        qunsetenv("WLP_SIM_MEMORY_MB");
    }
    // Port names the virtual station does not serve lead nowhere, never to a
    // serial device of the machine.
    for (int n = 1; n <= 8; ++n) {
        // COM3 is skipped only when the lamp will serve it. With a lamp, seven links are made
        // (COM1, COM2, COM4 to COM8); without one, all eight.
        if (n != 3 || !options.uvSource) {
            QFile::link(QStringLiteral("/nonexistent/veldra-test-port"),
                        here.filePath(QStringLiteral("ports/COM%1").arg(n)));
        }
    }
    if (options.uvSource) {
        // The station's own lamp arguments come first and the test's lampOptions are appended
        // after them.
        uvSource = std::make_unique<testsupport::VirtualLamp>(
            workDir.path(),
            QStringList{"--intensity", "42", "--close-ms", "20"} + options.lampOptions);
        EXPECT_TRUE(uvSource->started) << "the virtual UV source did not start";
    }
    // The catcher exists before the main window, which is built later in window().
    catcher = std::make_unique<testsupport::MessageBoxCatcher>();
    // The program's messages go where they go in the program: the message log.
    previousHandler = qInstallMessageHandler(messageHandler);
}

Station::~Station()
{
    // The window goes first, while the message handler still routes its messages and the lamp is
    // still running.
    mainWindow.reset();
    qInstallMessageHandler(previousHandler);
    if (uvSource) {
        uvSource->stop();
    }
    qunsetenv("WLP_SIM_FAIL");
    qunsetenv("WLP_SIM_HANG");
    qunsetenv("WLP_SIM_MEMORY_MB");
    // These stage variables are never set here; clearing them still stops a test that set them
    // from affecting the next station.
    qunsetenv("TANGO_SIM_FAIL_MOVES_AFTER");
    qunsetenv("TANGO_SIM_FAIL_SETPOS");
    qunsetenv("TANGO_SIM_JAM_MOVES_AFTER");
}

VELDRA &Station::window()
{
    if (!mainWindow) {
        mainWindow = std::make_unique<VELDRA>();
    }
    return *mainWindow;
}

QStringList Station::makeMasks(int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Mono with index 0 black and index 1 white, so fill(0) clears the image and setPixel(x,
        // y, 1) turns a mirror white.
        QImage image(1024, 768, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
        // A white band whose place tells the masks apart.
        for (int y = 0; y < 768; ++y) {
            // Mask i is white in columns 64i to 64i+47; mask 2, for example, covers columns 128 to
            // 175. From i = 16 on the band starts at column 1024 or beyond, so the mask stays all
            // black.
            for (int x = 64 * i; x < 64 * i + 48 && x < 1024; ++x) {
                image.setPixel(x, y, 1);
            }
        }
        const QString path =
            QDir(workDir.path()).filePath(QStringLiteral("masks/mask%1.bmp").arg(i));
        EXPECT_TRUE(image.save(path));
        paths << path;
    }
    return paths;
}

void Station::addMasks(const QStringList &paths, const QString &timeMs)
{
    FileDialogs dialogs;
    // The dialog is replaced, so "Add" receives these paths without prompting.
    dialogs.openFileNames = [paths](QWidget *, const QString &, const QString &, const QString &) {
        return paths;
    };
    window().setFileDialogs(dialogs);
    auto *table = widget<QTableWidget>("maskTable");
    // Only the rows this click appends get the time in column 1; rows added earlier keep theirs.
    const int first = table->rowCount();
    click("addButton");
    for (int row = first; row < table->rowCount(); ++row) {
        table->item(row, 1)->setText(timeMs);
    }
}

void Station::chooseSingleMask(const QString &path)
{
    FileDialogs dialogs;
    dialogs.openFileName = [path](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    };
    window().setFileDialogs(dialogs);
    click("openButton");
}

void Station::setGrid(const QString &rows, const QString &columns, const QString &stepX,
                      const QString &stepY, const QString &waitS)
{
    widget<QLineEdit>("rowEdit")->setText(rows);
    widget<QLineEdit>("columnEdit")->setText(columns);
    widget<QLineEdit>("xStepEdit")->setText(stepX);
    widget<QLineEdit>("yStepEdit")->setText(stepY);
    widget<QLineEdit>("interMovingEdit")->setText(waitS);
}

void Station::click(const char *buttonName)
{
    auto *button = widget<QPushButton>(buttonName);
    // A fatal assertion returns only from click itself, so the calling test carries on after it.
    ASSERT_NE(button, nullptr) << buttonName;
    button->click();
}

bool Station::waitIdle(int timeoutMs)
{
    return testsupport::waitFor(
        [this] {
            // Both must hold at once: Stop disabled and the tab widget enabled again.
            return !widget<QPushButton>("stopButton")->isEnabled() &&
                   widget<QTabWidget>("tabWidget")->isEnabled();
        },
        timeoutMs);
}

bool Station::waitUvCommands(const QString &text, int count, int timeoutMs)
{
    // QStringList::count counts entries equal to text, not entries that contain it.
    return testsupport::waitFor([&] { return uvCommands().count(text) >= count; }, timeoutMs);
}

std::vector<std::uint8_t> Station::boardSlot(int slot) const
{
    using ReadMemory = decltype(&wlp_sim_read_memory);
    // The symbol comes from the board library already loaded into this process, typed with the
    // pointer type of the declared function.
    const auto readMemory = reinterpret_cast<ReadMemory>(
        testsupport::loadedLibrarySymbol("wlp_dll", "wlp_sim_read_memory"));
    if (readMemory == nullptr) {
        ADD_FAILURE() << "the virtual board's library is not in the process";
        return {};
    }
    qint64 handle = -1;
    quint64 address = 0;
    quint64 slotBytes = 0;
    // The journal is scanned in order, so the last OPEN supplies the handle and the last CMD with
    // code 10 supplies the address and slot size. Without an OPEN, the handle stays -1.
    for (const BoardEvent &event : boardEvents()) {
        if (event.event == QLatin1String("OPEN")) {
            handle = event.fields.value(QStringLiteral("handle")).toLongLong();
        }
        if (event.event == QLatin1String("CMD") &&
            event.fields.value(QStringLiteral("code")) == QLatin1String("10")) {
            address = event.fields.value(QStringLiteral("address")).toULongLong();
            slotBytes = event.fields.value(QStringLiteral("slot_size")).toULongLong();
        }
    }
    // 1024 mirrors at 1 bit each make 128 bytes a row; times 768 rows, that is 98304 bytes.
    if (slotBytes != quint64(1024 / 8) * 768) {
        ADD_FAILURE() << "a board of 1024 x 768 mirrors was expected, slot size " << slotBytes;
        return {};
    }
    std::vector<std::uint8_t> bytes(slotBytes);
    // Slots lie back to back, so slot 2 starts at address + 196608. The read is expected to return
    // 0.
    EXPECT_EQ(readMemory(handle, address + quint64(slot) * slotBytes, bytes.data(), slotBytes), 0u)
        << "slot " << slot;
    return bytes;
}

} // namespace e2e
