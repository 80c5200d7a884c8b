// veldra_station_view: the live view of the virtual station. It reads the files
// the virtual instruments publish and nothing else; tools/run_station.sh starts
// it beside the program.
#include "sim/view/station_view.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Live view of the virtual station."));
    parser.addHelpOption();
    const QCommandLineOption board(QStringLiteral("board"),
                                   QStringLiteral("The board's file (WLP_SIM_VIEW)."),
                                   QStringLiteral("file"), qEnvironmentVariable("WLP_SIM_VIEW"));
    const QCommandLineOption stage(QStringLiteral("stage"),
                                   QStringLiteral("The stage's file (TANGO_SIM_VIEW)."),
                                   QStringLiteral("file"), qEnvironmentVariable("TANGO_SIM_VIEW"));
    const QCommandLineOption lamp(QStringLiteral("lamp"),
                                  QStringLiteral("The UV source's file (its --view)."),
                                  QStringLiteral("file"));
    parser.addOptions({board, stage, lamp});
    parser.process(app);

    StationView view({parser.value(board), parser.value(stage), parser.value(lamp)});
    view.show();
    return app.exec();
}
