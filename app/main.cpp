#include "app/exposure_setup.h"
#include "app/message_handler.h"
#include "app/stop_signals.h"
#include "ui/veldra.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler(messageHandler);
    prepareExposurePath();
    VELDRA window(nullptr, Qt::WindowFlags());
    StopSignals stopSignals(&window);
    window.show();
    return app.exec();
}
