#include "app/exposure_setup.h"
#include "app/message_handler.h"
#include "app/stop_signals.h"
#include "platform/thread_guard.h"
#include "ui/veldra.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before any other thread starts: they inherit what this thread has set.
    platform::guardThisThread();
    QApplication app(argc, argv);
    qInstallMessageHandler(messageHandler);
    prepareExposurePath();
    VELDRA window(nullptr, Qt::WindowFlags());
    StopSignals stopSignals(&window);
    window.show();
    return app.exec();
}
