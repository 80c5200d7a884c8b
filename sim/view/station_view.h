#pragma once

#include "sim/published/mapped_state.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class FramePicture;
class QLabel;
class QProgressBar;
class StagePlan;

// The live view of the virtual station: what the DMD shows and the last mask it
// showed, the UV source's shutter and intensity, and the stage on its plan. It
// only reads the files the virtual instruments publish; it never reaches the
// program, so closing it changes nothing there.
class StationView : public QWidget
{
public:
    struct Files
    {
        QString board; // WLP_SIM_VIEW of the program
        QString stage; // TANGO_SIM_VIEW of the program
        QString lamp;  // --view of veldra_uv_sim
    };

    // Refreshes this often (at least 20 times a second).
    static constexpr int RefreshMs = 33;

    explicit StationView(const Files &files, QWidget *parent = nullptr);
    ~StationView() override;

    // Reads the files once and shows what they hold (the timer calls it).
    void refresh();

private:
    void showBoard(bool published);
    void showLamp(bool published);

    published::Reader<published::BoardState> boardFile;
    published::Reader<published::StageState> stageFile;
    published::Reader<published::LampState> lampFile;
    std::unique_ptr<published::BoardState> board;
    std::unique_ptr<published::StageState> stage;
    published::LampState lamp{};
    // Which pictures are on screen, so that they are decoded only when they change.
    uint64_t shownKey = ~uint64_t(0);
    uint64_t maskKey = ~uint64_t(0);

    FramePicture *dmdPicture = nullptr;
    FramePicture *lastMaskPicture = nullptr;
    QLabel *dmdText = nullptr;
    QLabel *lastMaskText = nullptr;
    QLabel *shutterText = nullptr;
    QLabel *lampText = nullptr;
    QProgressBar *intensityBar = nullptr;
    StagePlan *plan = nullptr;
    QLabel *stageText = nullptr;
    QTimer timer;
};
