// The main window's side of its devices: the UV source on its serial port, the
// stage, and the port settings of the "Setting" tab.
#include "dmd/dmd.h"
#include "stage/tango_control.h"
#include "ui/veldra.h"
#include "uv/lc8.h"
#include "uv/lc8_control.h"

#include <QComboBox>

void VELDRA::createDevices()
{
    lc8 = new LC8(nullptr);
    lc8Control = new LC8Control(nullptr);
    lc8Control->openPort(QStringLiteral("COM3"));
    connect(lc8Control, SIGNAL(signalConnected()), lc8Control, SLOT(queryIntensity()));
    connect(lc8Control, SIGNAL(signalIntensity(int)), this, SLOT(slotUVIntensity(int)));

    tangoControl = new TangoControl();
    QByteArray stagePort("COM1");
    tangoControl->ConnectSimple(1, stagePort.data(), 57600, 0);

    dmd = new DMD(this);
    connect(dmd, SIGNAL(signalDMDCleared()), this, SLOT(slotDMDCleared()));
}

void VELDRA::slotUVIntensity(int percent)
{
    lc8->setIntensity(percent);
}

void VELDRA::slotSetUVComPort()
{
    lc8Control->closePort();
    lc8Control->openPort(uvPortBox->currentText());
}

void VELDRA::slotSetStageComPort()
{
    tangoControl->Disconnect();
    QByteArray name = stagePortBox->currentText().toLatin1();
    tangoControl->ConnectSimple(1, name.data(), 57600, 0);
}
