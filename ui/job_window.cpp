// The window's side of jobs: the "File" menu (open, save, save as, the recent
// jobs), the title that names the open job and marks changes not saved, the
// one question about such changes before closing (once the run has ended) or
// opening another job, and a job's action started
// without a click (the command line's "--run"), where no box can be answered.
#include "app/job_command.h"
#include "job/job_file.h"
#include "ui/job_fields.h"
#include "ui/design_tab.h"
#include "ui/dose_series_tab.h"
#include "ui/dose_unit_box.h"
#include "ui/preview_picture.h"
#include "ui/unused_masks.h"
#include "core/station.h"
#include "ui/veldra.h"
#include "uv/lc8_control.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QUndoStack>

#include <cstdio>

namespace {

const char *const kJobFilter = "Job (*.veldra-job)";
const char *const kRecentKey = "jobs/recent";
constexpr int kRecentJobs = 6;

QSettings programSettings()
{
    return QSettings(QStringLiteral("veldra"), QStringLiteral("veldra"));
}

void forgetRecentJob(const QString &path)
{
    QSettings settings = programSettings();
    QStringList paths = settings.value(QLatin1String(kRecentKey)).toStringList();
    paths.removeAll(path);
    settings.setValue(QLatin1String(kRecentKey), paths);
}

} // namespace

jobfields::Widgets VELDRA::jobWidgets() const
{
    jobfields::Widgets w;
    w.maskTable = maskTable;
    w.listUnit = listUnitBox;
    w.shutterUnit = shutterUnitBox;
    w.oneSpot = oneSpotBox;
    w.singleMask = maskPathEdit;
    w.shutterTimeS = shutterTimeEdit;
    w.rows = rowEdit;
    w.columns = columnEdit;
    w.xStepMm = xStepEdit;
    w.yStepMm = yStepEdit;
    w.waitS = interMovingEdit;
    w.nsFlip = nsFlipBox;
    w.weFlip = weFlipBox;
    w.uvPort = uvPortBox;
    w.stagePort = stagePortBox;
    w.tolerancePercent = tolerancePercentEdit;
    w.toleranceMs = toleranceMsEdit;
    w.tabs = ui.tabWidget;
    w.design = designTab;
    w.doseSeries = doseSeriesTab;
    return w;
}

void VELDRA::buildJobMenu()
{
    baseTitle = windowTitle();
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction *open = file->addAction(QStringLiteral("Open job…"));
    open->setObjectName(QStringLiteral("openJobAction"));
    open->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_O));
    connect(open, &QAction::triggered, this, &VELDRA::openJobFromDialog);
    QMenu *recent = file->addMenu(QStringLiteral("Open recent"));
    recent->setObjectName(QStringLiteral("recentJobsMenu"));
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        const QStringList paths = programSettings().value(QLatin1String(kRecentKey)).toStringList();
        for (const QString &path : paths) {
            QAction *a = recent->addAction(QDir::toNativeSeparators(path));
            connect(a, &QAction::triggered, this, [this, path] {
                if (runGoing()) {
                    return;
                }
                if (openJob(path)) {
                    rememberRecentJob(path);
                } else if (!QFileInfo::exists(path)) {
                    // Gone: it would fail every time.
                    forgetRecentJob(path);
                }
            });
        }
        if (paths.isEmpty()) {
            recent->addAction(QStringLiteral("No recent job"))->setEnabled(false);
        }
    });
    QAction *save = file->addAction(QStringLiteral("Save job"));
    save->setObjectName(QStringLiteral("saveJobAction"));
    save->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_S));
    connect(save, &QAction::triggered, this, [this] {
        if (openJobPath.isEmpty()) {
            saveJobAs();
        } else {
            saveJob(openJobPath);
        }
    });
    QAction *saveAs = file->addAction(QStringLiteral("Save job as…"));
    saveAs->setObjectName(QStringLiteral("saveJobAsAction"));
    saveAs->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    connect(saveAs, &QAction::triggered, this, &VELDRA::saveJobAs);
    // A job is not opened in the middle of a run: its fields are the run's.
    connect(file, &QMenu::aboutToShow, this, [this, open, recent] {
        open->setEnabled(!runGoing());
        recent->setEnabled(!runGoing());
    });
    openedJob = jobFromFields();
    watchJobFields();
}

void VELDRA::watchJobFields()
{
    const auto changed = [this] { updateJobModified(); };
    connect(maskTable, &QTableWidget::itemChanged, this, changed);
    connect(maskTable->model(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(maskTable->model(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(maskTable->model(), &QAbstractItemModel::rowsMoved, this, changed);
    for (QLineEdit *edit : {maskPathEdit, shutterTimeEdit, rowEdit, columnEdit, xStepEdit,
                            yStepEdit, interMovingEdit}) {
        connect(edit, &QLineEdit::textChanged, this, changed);
    }
    for (QCheckBox *box : {oneSpotBox, nsFlipBox, weFlipBox}) {
        connect(box, &QCheckBox::toggled, this, changed);
    }
    for (QComboBox *box : {uvPortBox, stagePortBox}) {
        connect(box, &QComboBox::currentTextChanged, this, changed);
    }
    // The unit switches: a time and a dose of the same number are two jobs.
    for (QComboBox *box : std::initializer_list<QComboBox *>{listUnitBox, shutterUnitBox}) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
    }
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, changed);
    // Every input of the design's and the dose series' tabs.
    for (QWidget *tab : std::initializer_list<QWidget *>{designTab, doseSeriesTab}) {
        for (QLineEdit *edit : tab->findChildren<QLineEdit *>()) {
            connect(edit, &QLineEdit::textChanged, this, changed);
        }
        for (QCheckBox *box : tab->findChildren<QCheckBox *>()) {
            connect(box, &QCheckBox::toggled, this, changed);
        }
        for (QComboBox *box : tab->findChildren<QComboBox *>()) {
            connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
        }
        // A layout's layers, ticked or not.
        for (QListWidget *list : tab->findChildren<QListWidget *>()) {
            connect(list, &QListWidget::itemChanged, this, changed);
        }
    }
}

void VELDRA::updateJobModified()
{
    // Without an open job the title has no mark to set.
    if (!openJobPath.isEmpty()) {
        setWindowModified(jobFromFields() != openedJob);
    }
}

job::Job VELDRA::jobFromFields() const
{
    return jobfields::read(jobWidgets(), openedJob);
}

bool VELDRA::openJob(const QString &path)
{
    const job::ReadResult read = job::readJobFile(path);
    if (!read.ok || !read.windowProblems.isEmpty()) {
        warn(app::jobProblemsText(path, read.problems + read.windowProblems));
        return false;
    }
    // The job opens: the fields' changes not saved are asked about first.
    if (!confirmReplaceWithChanges()) {
        return false;
    }
    showJob(read.job, path, read.sha256);
    return true;
}

void VELDRA::showJob(const job::Job &job, const QString &path, const QString &sha256)
{
    // Until the fields are all filled nothing compares them with a job.
    openJobPath.clear();
    ++listEditDepth;
    jobfields::fill(jobWidgets(), job);
    --listEditDepth;
    // A job's list is a new start, not an edit of the list it replaced.
    listUndo->clear();
    lastListState = listState();
    listConversionNote->clear();
    listActionButton->setEnabled(maskTable->rowCount() > 0);
    listPreview->setPixmap(emptyPreviewPicture());
    keslActionButton->setEnabled(!job.single.mask.isEmpty());
    keslPreview->setPixmap(job.single.mask.isEmpty() ? emptyPreviewPicture()
                                                     : previewPicture(job.single.mask));
    // The job's ports are taken as "Set" takes them.
    if (uvPortBox->currentText() != lc8Control->portName()) {
        slotSetUVComPort();
    }
    if (stagePortBox->currentText() != station->stagePort()) {
        slotSetStageComPort();
    }
    openedJob = job;
    openJobPath = QFileInfo(path).absoluteFilePath();
    openJobSha256 = sha256;
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(QFileInfo(path).fileName(), baseTitle));
    setWindowModified(false);
}

bool VELDRA::saveJob(const QString &path)
{
    const job::Job job = jobFromFields();
    const job::WriteResult written = job::writeJobFile(job, path);
    if (!written.ok) {
        warn(QStringLiteral("The job %1 was not saved: %2")
                 .arg(QDir::toNativeSeparators(path), written.error));
        return false;
    }
    openedJob = job;
    openJobPath = QFileInfo(path).absoluteFilePath();
    openJobSha256 = written.sha256;
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(QFileInfo(path).fileName(), baseTitle));
    setWindowModified(false);
    return true;
}

void VELDRA::rememberRecentJob(const QString &path)
{
    QSettings settings = programSettings();
    QStringList paths = settings.value(QLatin1String(kRecentKey)).toStringList();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    while (paths.size() > kRecentJobs) {
        paths.removeLast();
    }
    settings.setValue(QLatin1String(kRecentKey), paths);
}

void VELDRA::openJobFromDialog()
{
    if (runGoing()) {
        return;
    }
    const QString path = fileDialogs.openFileName(this, QStringLiteral("Open job"), QString(),
                                                  QLatin1String(kJobFilter));
    if (!path.isEmpty() && openJob(path)) {
        rememberRecentJob(path);
    }
}

bool VELDRA::saveJobAs()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save job"), openJobPath,
                                                QLatin1String(kJobFilter));
    if (path.isEmpty()) {
        return false;
    }
    if (!path.endsWith(QLatin1String(job::kSuffix))) {
        path += QLatin1String(job::kSuffix);
    }
    if (!saveJob(path)) {
        return false;
    }
    rememberRecentJob(path);
    return true;
}

bool VELDRA::confirmCloseWithChanges()
{
    if (closeConfirmed) {
        return true;
    }
    if (!changesSettled(QStringLiteral("closing"))) {
        return false;
    }
    closeConfirmed = true;
    return true;
}

bool VELDRA::confirmReplaceWithChanges()
{
    return changesSettled(QStringLiteral("opening another job"));
}

bool VELDRA::changesSettled(const QString &beforeWhat)
{
    if (noBoxes || openJobPath.isEmpty() || jobFromFields() == openedJob) {
        return true;
    }
    const auto leftUnsaved = [this] {
        qWarning("The changes to the job %s were not saved: the program ended on a stop signal.",
                 qPrintable(QDir::toNativeSeparators(openJobPath)));
        return true;
    };
    if (stopSignalled) {
        return leftUnsaved(); // nobody is there to answer
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, windowTitle(),
        QStringLiteral("The job %1 has changes that are not saved. Save them before %2?")
            .arg(QDir::toNativeSeparators(openJobPath), beforeWhat),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (stopSignalled) {
        return leftUnsaved(); // the signal closed the question
    }
    if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton) {
        return false;
    }
    if (answer == QMessageBox::Save && !saveJob(openJobPath)) {
        return false;
    }
    return true;
}

void VELDRA::sayWithoutBox(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    QString line = text;
    qWarning("%s", qPrintable(line.replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

bool VELDRA::unusedMasksAccepted(const run::ExposurePlan &plan)
{
    if (!noBoxes) {
        return confirmUnusedMasks(this, plan);
    }
    QString question = unusedMasksQuestion(plan);
    if (question.isEmpty()) {
        return true;
    }
    // Nobody can answer "Expose anyway?": the run does not start.
    warn(question.replace(QStringLiteral("Expose anyway?"),
                          QStringLiteral("The exposure does not start.")));
    return false;
}

bool VELDRA::startJobAction()
{
    if (!lc8Control->isPortOpen() &&
        lc8Control->openFailure() == LC8Control::heldElsewhereText(lc8Control->portName())) {
        warn(lc8Control->openFailure() + QStringLiteral(" The run does not start."));
        return false;
    }
    const job::Job job = jobFromFields();
    switch (job.action) {
    case job::Action::List:
        if (maskTable->rowCount() == 0) {
            warn(QStringLiteral("The job's list has no mask. The exposure does not start."));
            return false;
        }
        slotAct1Clicked();
        break;
    case job::Action::Single:
        if (maskPathEdit->text().isEmpty()) {
            warn(QStringLiteral("The job names no single mask. The exposure does not start."));
            return false;
        }
        slotAct3Clicked();
        break;
    case job::Action::Preview:
        slotAct2Clicked();
        break;
    case job::Action::Design:
        ui.tabWidget->setCurrentWidget(designTab);
        slotDesignActionRequested();
        break;
    case job::Action::StitchTest:
        ui.tabWidget->setCurrentWidget(designTab);
        designTab->requestStitchTest();
        break;
    case job::Action::DoseSeries:
        if (doseSeriesTab->mask().isEmpty()) {
            warn(QStringLiteral("The job names no dose series mask. The exposure does not start."));
            return false;
        }
        ui.tabWidget->setCurrentWidget(doseSeriesTab);
        slotDoseSeriesClicked();
        break;
    }
    if (intensityWait != nullptr) {
        // The lamp is asked its intensity first: the run starts, or is refused,
        // once it has answered. A refusal then ends the action as a run's end
        // would, with no run to tell of (the exit status says refused).
        // Looked at from a timer of the window's own: nothing of this runs
        // while the window is being destroyed.
        auto *watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [this, watch] {
            if (intensityWait != nullptr) {
                return;
            }
            watch->stop();
            watch->deleteLater();
            if (exposureRun->isIdle() && lastEndKind == -1) {
                emit runFinished();
            }
        });
        watch->start(20);
        return true;
    }
    return !exposureRun->isIdle();
}

int VELDRA::lastRunExitStatus() const
{
    switch (lastEndKind) {
    case run::RunEnd::Completed:
        // Every exposure was made, but what failed after them (a stage that
        // did not come back, a shutter close not acknowledged) is a fault the
        // script must see.
        return lastReturnFailed || lastEndWithBox ? 3 : lastTimingOutside ? 5 : 0;
    case run::RunEnd::FaultStopped:
        return 3;
    case run::RunEnd::Stopped:
        return 4;
    default:
        // No run ended: refused before it began, or stopped (the window
        // closed, a stop signal) while it waited for the lamp's answer.
        return closingWindow || stopSignalled ? 4 : 2;
    }
}
