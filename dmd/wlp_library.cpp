/*
 * Builds and checks the table of the board library's entry points. Each pass over WLP_ENTRY_POINTS
 * expands into one step per entry point, so loading and checking always cover the same list.
 * loadWlpLibrary fills the table through the platform's resolver, and complete() tells the caller
 * whether a member stayed null.
 */
#include "dmd/wlp_library.h"

#include "dmd/wlp_entry_point.h"

#include <QLibrary>
#include <QtGlobal>

bool WlpLibrary::complete() const
{
// Returns false at the first null member, so a table whose library failed to load is refused.
#define WLP_CHECK_MEMBER(number, member, result, parameters)                                       \
    if (member == nullptr) {                                                                       \
        return false;                                                                              \
    }
    WLP_ENTRY_POINTS(WLP_CHECK_MEMBER)
#undef WLP_CHECK_MEMBER
    return true;
}

WlpLibrary loadWlpLibrary(const char *name)
{
    WlpLibrary table;
    // The library stays loaded for the rest of the process: the adapter may call it
    // until the very end, and QLibrary does not unload on destruction.
    QLibrary library(QString::fromLatin1(name));
    if (!library.load()) {
        qWarning("Board library %s cannot be loaded: %s", name, qPrintable(library.errorString()));
        return table;
    }
// A missing entry point only warns and leaves its member null, so one load names every missing
// entry point, and complete() then refuses the table.
#define WLP_RESOLVE_MEMBER(number, member, result, parameters)                                     \
    table.member = reinterpret_cast<result(*) parameters>(resolveWlpEntryPoint(library, number));  \
    if (table.member == nullptr) {                                                                 \
        qWarning("Board library %s lacks its entry point %s", name,                                \
                 qPrintable(wlpEntryPointName(number)));                                           \
    }
    WLP_ENTRY_POINTS(WLP_RESOLVE_MEMBER)
#undef WLP_RESOLVE_MEMBER
    return table;
}
