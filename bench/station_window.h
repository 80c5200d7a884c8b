#pragma once

// The main window as the station benchmarks drive it: built in the station's
// working directory, its file dialogs answering the bench's masks, shown and
// painted once; message boxes answered and the board adapter's console texts
// silenced while it lives.

#include "bench/bench_support.h"
#include "ui/veldra.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

namespace bench {

class StationWindow
{
public:
    explicit StationWindow(const QStringList &masks) : window(std::make_unique<VELDRA>())
    {
        FileDialogs dialogs;
        dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &,
                                        const QString &) { return masks; };
        window->setFileDialogs(dialogs);
        window->show();
        waitFor([] { return false; }, 200); // shown and painted once
    }
    ~StationWindow() { window.reset(); }
    StationWindow(const StationWindow &) = delete;
    StationWindow &operator=(const StationWindow &) = delete;

    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }

    // "Add" with the bench's masks; false after saying so when the list did not
    // take `expected` of them.
    bool addMasks(int expected) const
    {
        button("addButton")->click();
        auto *table = child<QTableWidget>("maskTable");
        if (table == nullptr || table->rowCount() != expected) {
            std::fprintf(stderr, "the mask list did not take the masks\n");
            return false;
        }
        return true;
    }

    // The bench's list run typed in: the masks added, each up for `maskMs`, on
    // `side` × `side` spots 0.5 mm apart without waits, and the plan drawn as
    // the operator sees it; false when the list did not take the masks.
    bool typeListRun(int masks, int maskMs, int side) const
    {
        if (!addMasks(masks))
            return false;
        auto *table = child<QTableWidget>("maskTable");
        for (int row = 0; row < table->rowCount(); ++row)
            table->item(row, 1)->setText(QString::number(maskMs));
        edit("rowEdit")->setText(QString::number(side));
        edit("columnEdit")->setText(QString::number(side));
        edit("xStepEdit")->setText(QStringLiteral("0.5"));
        edit("yStepEdit")->setText(QStringLiteral("0.5"));
        edit("interMovingEdit")->setText(QStringLiteral("0"));
        waitFor([] { return false; }, 200);
        return true;
    }

    // No run going and the tabs free again.
    bool ended() const
    {
        return !button("stopButton")->isEnabled() && child<QTabWidget>("tabWidget")->isEnabled();
    }

    // "Stop" when a run goes, then waits for its end; false when it did not end.
    bool stopAndWait() const
    {
        QPushButton *stop = button("stopButton");
        if (stop->isEnabled())
            stop->click();
        return waitFor([this] { return ended(); }, 60000);
    }

    // The texts of the message boxes answered so far.
    QStringList boxes() const { return closer.texts; }

private:
    MessageBoxCloser closer;
    Silence quiet;
    std::unique_ptr<VELDRA> window;
};

} // namespace bench
