#pragma once

// How an entry point of the loaded board library is found, one file per
// platform: wlp_library_posix.cpp looks up the C symbol wlp_export_N,
// wlp_library_windows.cpp takes ordinal N, as the board maker's DLL exports it.

#include <QLibrary>
#include <QString>

// The address of entry point `number` of the loaded `library`, or null.
QFunctionPointer resolveWlpEntryPoint(QLibrary &library, int number);

// How a warning names entry point `number`.
QString wlpEntryPointName(int number);
