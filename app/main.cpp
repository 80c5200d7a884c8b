#include "app/exposure_setup.h"
#include "app/message_handler.h"
#include "ui/veldra.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler(messageHandler);
    prepareExposurePath();
    VELDRA window(nullptr, Qt::WindowFlags());
    window.show();
    return app.exec();
}
