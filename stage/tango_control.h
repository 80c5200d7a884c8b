#pragma once

// The binding to the stage controller library "Tango_DLL", the program's only way
// to the XY stage. The library is loaded at run time and its entry points looked up
// by name; the program runs without it, and then every forwarder returns -1.

#include "stage/tango_entry_points.h"

class QLibrary;

// One function pointer per entry point of the library, in the library's order;
// null until resolved, and null for good when the name was not found.
struct TangoEntryPointTable
{
#define TANGO_SLOT(name, shape) int (*name)(int TANGO_MORE_ARGS(TANGO_ARG_TYPE, shape)) = nullptr;
    TANGO_ENTRY_POINTS(TANGO_SLOT)
#undef TANGO_SLOT
    int (*CreateLSID)(int *lsid) = nullptr;
    int (*FreeLSID)(int lsid) = nullptr;
};

class TangoControl
{
public:
    // Loads the library, looks up every entry point and, when all the required
    // ones are there, creates the LSID. The outcome is left in `status`.
    TangoControl();
    // Frees the LSID (when the library has LSX_FreeLSID) and unloads the library.
    ~TangoControl();

    TangoControl(const TangoControl &) = delete;
    TangoControl &operator=(const TangoControl &) = delete;

    // One forwarder per entry point, named without "LSX_": returns -1 and does
    // nothing else when the entry point was not found, otherwise calls it with
    // `lsid` in front of its own arguments and returns its result.
#define TANGO_FORWARDER(name, shape) int name(TANGO_ARGS(TANGO_PARAM, shape));
    TANGO_ENTRY_POINTS(TANGO_FORWARDER)
#undef TANGO_FORWARDER

    // 0 ready, -1 the library failed to load, -2 the library was loaded but at
    // least one required entry point is missing.
    int status = 0;
    // The library "Tango_DLL"; owned.
    QLibrary *library = nullptr;
    // The handle LSX_CreateLSID fills in; 0 until created.
    int lsid = 0;
    TangoEntryPointTable entryPoints;
};
