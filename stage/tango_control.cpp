#include "stage/tango_control.h"

#include <QLibrary>
#include <QString>

#include <cstring>

namespace {

// The two entry points the binding can do without: their absence leaves the
// binding ready.
bool isOptional(const char *symbol)
{
    return std::strcmp(symbol, "LSX_GetDLLVersionString") == 0 ||
           std::strcmp(symbol, "LSX_GetHdiKeys") == 0;
}

// Looks `symbol` up into `slot`; a required entry point that is missing makes
// the binding incomplete (-2). The caller goes on with the next name either way.
template <typename Function>
void resolveInto(QLibrary &library, Function &slot, const char *symbol, int &status)
{
    slot = reinterpret_cast<Function>(library.resolve(symbol));
    if (!slot && !isOptional(symbol))
        status = -2;
}

} // namespace

TangoControl::TangoControl()
{
    library = new QLibrary(QStringLiteral("Tango_DLL"));
    if (!library->load()) {
        status = -1;
        return;
    }

#define TANGO_RESOLVE(name, shape) resolveInto(*library, entryPoints.name, "LSX_" #name, status);
    TANGO_ENTRY_POINTS(TANGO_RESOLVE)
#undef TANGO_RESOLVE
    resolveInto(*library, entryPoints.CreateLSID, "LSX_CreateLSID", status);
    resolveInto(*library, entryPoints.FreeLSID, "LSX_FreeLSID", status);

    if (status == 0)
        entryPoints.CreateLSID(&lsid);
}

TangoControl::~TangoControl()
{
    if (!library)
        return;
    if (entryPoints.FreeLSID)
        entryPoints.FreeLSID(lsid);
    library->unload();
    delete library;
}

#define TANGO_DEFINE_FORWARDER(name, shape)                                                        \
    int TangoControl::name(TANGO_ARGS(TANGO_PARAM, shape))                                         \
    {                                                                                              \
        if (!entryPoints.name)                                                                     \
            return -1;                                                                             \
        return entryPoints.name(lsid TANGO_MORE_ARGS(TANGO_ARG_NAME, shape));                      \
    }
TANGO_ENTRY_POINTS(TANGO_DEFINE_FORWARDER)
#undef TANGO_DEFINE_FORWARDER
