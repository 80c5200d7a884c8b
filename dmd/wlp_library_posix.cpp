#include "dmd/wlp_entry_point.h"

// Export N of a board library built for this platform is the C symbol wlp_export_N.
QFunctionPointer resolveWlpEntryPoint(QLibrary &library, int number)
{
    return library.resolve(wlpEntryPointName(number).toLatin1().constData());
}

QString wlpEntryPointName(int number)
{
    return QStringLiteral("wlp_export_%1").arg(number);
}
