#pragma once

#include "ui/file_dialogs.h"
#include "ui_veldra.h"

#include <QMainWindow>

class LC8;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The station's only window: every control, the device objects and the
// completion events of an exposure run.
class VELDRA : public QMainWindow
{
    Q_OBJECT
public:
    explicit VELDRA(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VELDRA() override;

    // Locks (false) or unlocks (true) the parameter controls while an action runs.
    void setControlsEnabled(bool enabled);

    // Replaces the file dialogs of "Add" and "open" (Qt's static dialogs by
    // default); an empty function object keeps Qt's dialog for that one.
    void setFileDialogs(const FileDialogs &dialogs);

private slots:
    // The exposure and port slots go here, above the mask list's.

    // Mask list and single mask (mask_list.cpp).
    void slotKESLMaskBtnClicked();
    void slotAddListBtnClicked();
    void slotDeleteListBtnClicked();
    void slotClearListBtnClicked();
    void slotUpListBtnClicked();
    void slotDownListBtnClicked();
    void slotListCurrentRowChanged(int currentRow, int currentColumn, int previousRow,
                                   int previousColumn);

private:
    void buildControls();

    Ui::VELDRAClass ui;
    LC8 *lc8 = nullptr;
    QPushButton *listActionButton = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *keslActionButton = nullptr;
    int actMode = 0;
    int stageRow = 0;
    int stageColumn = 0;
    QComboBox *uvPortBox = nullptr;
    QLineEdit *shutterTimeEdit = nullptr;
    QComboBox *stagePortBox = nullptr;
    QLineEdit *xStepEdit = nullptr;
    QLineEdit *yStepEdit = nullptr;
    QLineEdit *columnEdit = nullptr;
    QLineEdit *rowEdit = nullptr;
    QLineEdit *interMovingEdit = nullptr;
    QPushButton *uvUpButton = nullptr;
    QPushButton *uvDownButton = nullptr;
    QLabel *keslPreview = nullptr;
    QLineEdit *maskPathEdit = nullptr;
    QPushButton *openButton = nullptr;
    QTableWidget *maskTable = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *delButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *listUpButton = nullptr;
    QPushButton *listDownButton = nullptr;
    QLabel *listPreview = nullptr;
    int listRow = 0;
    QCheckBox *oneSpotBox = nullptr;
    QPushButton *stopButton = nullptr;
    QCheckBox *nsFlipBox = nullptr;
    QCheckBox *weFlipBox = nullptr;
    FileDialogs fileDialogs = FileDialogs::qtDialogs();
};
