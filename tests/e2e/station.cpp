#include "tests/e2e/station.h"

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
namespace {

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            lines << QString::fromLatin1(line);
        }
    }
    return lines;
}

} // namespace

Station::Station(const StationOptions &options)
{
    QDir here(workDir.path());
    here.mkdir(QStringLiteral("Log"));
    here.mkdir(QStringLiteral("RunningLog"));
    here.mkdir(QStringLiteral("ports"));
    here.mkdir(QStringLiteral("masks"));
    if (options.blackFrame) {
        QFile::copy(QStringLiteral(":/VELDRA/Resources/black.bmp"),
                    here.filePath(QStringLiteral("allblack.bmp")));
        QFile::setPermissions(here.filePath(QStringLiteral("allblack.bmp")),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    qputenv("WLP_SIM_JOURNAL", here.filePath(QStringLiteral("board.journal")).toLocal8Bit());
    qputenv("TANGO_SIM_JOURNAL", here.filePath(QStringLiteral("stage.journal")).toLocal8Bit());
    // Fast moves keep the suite quick; the stage still blocks for each one.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "1000");
    if (!options.board) {
        qputenv("WLP_SIM_FAIL", "export:1");
    } else if (!options.boardFailures.isEmpty()) {
        qputenv("WLP_SIM_FAIL", options.boardFailures);
    } else {
        qunsetenv("WLP_SIM_FAIL");
    }
    // Port names the virtual station does not serve lead nowhere, never to a
    // serial device of the machine.
    for (int n = 1; n <= 8; ++n) {
        if (n != 3 || !options.uvSource) {
            QFile::link(QStringLiteral("/nonexistent/veldra-test-port"),
                        here.filePath(QStringLiteral("ports/COM%1").arg(n)));
        }
    }
    if (options.uvSource) {
        uvSource = std::make_unique<testsupport::VirtualLamp>(
            workDir.path(),
            QStringList{"--intensity", "42", "--close-ms", "20"} + options.lampOptions);
        EXPECT_TRUE(uvSource->started) << "the virtual UV source did not start";
    }
    catcher = std::make_unique<testsupport::MessageBoxCatcher>();
    // The program's messages go where they go in the program: the message log.
    previousHandler = qInstallMessageHandler(messageHandler);
}

Station::~Station()
{
    mainWindow.reset();
    qInstallMessageHandler(previousHandler);
    if (uvSource) {
        uvSource->stop();
    }
    qunsetenv("WLP_SIM_FAIL");
    qunsetenv("TANGO_SIM_FAIL_MOVES_AFTER");
    qunsetenv("TANGO_SIM_FAIL_SETPOS");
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
        QImage image(1024, 768, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
        // A white band whose place tells the masks apart.
        for (int y = 0; y < 768; ++y) {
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
    dialogs.openFileNames = [paths](QWidget *, const QString &, const QString &, const QString &) {
        return paths;
    };
    window().setFileDialogs(dialogs);
    auto *table = widget<QTableWidget>("maskTable");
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
    ASSERT_NE(button, nullptr) << buttonName;
    button->click();
}

bool Station::waitIdle(int timeoutMs)
{
    return testsupport::waitFor(
        [this] {
            return !widget<QPushButton>("stopButton")->isEnabled() &&
                   widget<QTabWidget>("tabWidget")->isEnabled();
        },
        timeoutMs);
}

bool Station::waitUvCommands(const QString &text, int count, int timeoutMs)
{
    return testsupport::waitFor([&] { return uvCommands().count(text) >= count; }, timeoutMs);
}

QVector<StageCall> Station::stageCalls() const
{
    QVector<StageCall> calls;
    for (const QString &line :
         readLines(QDir(workDir.path()).filePath(QStringLiteral("stage.journal")))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 2) {
            continue;
        }
        StageCall call;
        call.us = parts[0].toLongLong();
        call.call = parts[1];
        for (const QString &part : parts.mid(2)) {
            if (part.startsWith(QLatin1String("args="))) {
                const QString args = part.mid(5);
                call.args = args.isEmpty() ? QStringList() : args.split(QLatin1Char(','));
            } else if (part.startsWith(QLatin1String("pos="))) {
                const QStringList pos = part.mid(4).split(QLatin1Char(','));
                call.x = pos.value(0).toDouble();
                call.y = pos.value(1).toDouble();
            } else if (part.startsWith(QLatin1String("took="))) {
                call.tookUs = part.mid(5).toLongLong();
            }
        }
        calls << call;
    }
    return calls;
}

QVector<BoardEvent> Station::boardEvents() const
{
    QVector<BoardEvent> events;
    for (const QString &line :
         readLines(QDir(workDir.path()).filePath(QStringLiteral("board.journal")))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 2) {
            continue;
        }
        BoardEvent event;
        event.us = parts[0].toLongLong();
        event.event = parts[1];
        for (const QString &part : parts.mid(2)) {
            const int eq = part.indexOf(QLatin1Char('='));
            if (eq > 0) {
                event.fields.insert(part.left(eq), part.mid(eq + 1));
            }
        }
        events << event;
    }
    return events;
}

QVector<UvEvent> Station::uvEvents() const
{
    QVector<UvEvent> events;
    if (uvSource) {
        for (const testsupport::VirtualLamp::Line &line : uvSource->journal()) {
            events.append({line.us, line.kind, line.text});
        }
    }
    return events;
}

QStringList Station::uvCommands() const
{
    return uvSource ? uvSource->commands() : QStringList();
}

qint64 Station::uvEventAt(const QString &kind, const QString &text, qint64 fromUs) const
{
    for (const UvEvent &e : uvEvents()) {
        if (e.us >= fromUs && e.kind == kind && e.text == text) {
            return e.us;
        }
    }
    return -1;
}

QStringList Station::messageLog() const
{
    return readLines(QDir(workDir.path()).filePath(QStringLiteral("Log/KESL_Log.txt")));
}

QVector<Exposure> Station::exposures() const
{
    const QVector<StageCall> calls = stageCalls();
    auto positionAt = [&](qint64 us, double &x, double &y) {
        x = y = 0;
        for (const StageCall &call : calls) {
            if (call.us <= us) {
                x = call.x;
                y = call.y;
            }
        }
    };
    QVector<Exposure> result;
    Exposure open;
    bool showing = false;
    for (const BoardEvent &event : boardEvents()) {
        if (event.event == QLatin1String("CMD") &&
            event.fields.value(QStringLiteral("code")) == QLatin1String("10")) {
            showing = false; // a new display starts from its prelude
        }
        if (event.event != QLatin1String("STEP")) {
            continue;
        }
        const int slot = event.fields.value(QStringLiteral("slot")).toInt();
        if (showing) {
            open.offUs = event.us;
            result << open;
            showing = false;
        }
        if (slot % 2 == 1) {
            open = Exposure();
            open.mask = (slot - 1) / 2;
            open.onUs = event.us;
            positionAt(event.us, open.x, open.y);
            showing = true;
        }
    }
    return result;
}

QVector<QPointF> Station::spots() const
{
    QVector<QPointF> result;
    for (const StageCall &call : stageCalls()) {
        if (call.call == QLatin1String("LSX_SetPos") || call.call == QLatin1String("LSX_MoveRel")) {
            result << QPointF(call.x, call.y);
        }
    }
    return result;
}

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int masksShown(const Station &station, qint64 fromUs)
{
    int n = 0;
    for (const BoardEvent &e : station.boardEvents()) {
        n += e.us >= fromUs && e.event == QLatin1String("STEP") &&
             e.fields.value(QStringLiteral("slot")).toInt() % 2 == 1;
    }
    return n;
}

int uvCount(const Station &station, const char *kind, const char *text, qint64 fromUs)
{
    int n = 0;
    for (const UvEvent &e : station.uvEvents()) {
        n += e.us >= fromUs && e.kind == QLatin1String(kind) && e.text == QLatin1String(text);
    }
    return n;
}

int stageCount(const Station &station, const char *call)
{
    int n = 0;
    for (const StageCall &c : station.stageCalls()) {
        n += c.call == QLatin1String(call);
    }
    return n;
}

} // namespace e2e
