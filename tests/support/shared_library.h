#pragma once

// The platform's shared libraries as the tests reach them, one implementation
// per platform (shared_library_posix.cpp, shared_library_windows.cpp). A library
// is named as the program names it ("wlp_dll", "Tango_DLL"); the file is
// lib<name>.so on Linux and <name>.dll on Windows.

#include <QProcessEnvironment>
#include <QString>

namespace testsupport {

// The file name of the library `name`.
QString libraryFileName(const char *name);

// Whether the library `name` is loaded into this process (by anyone).
bool isLibraryLoaded(const char *name);

// The entry point `symbol`, exported by name, of the library `name` already
// loaded into this process; null when it is not loaded or has no such export.
// Takes no reference: the library stays loaded only as long as its loader keeps it.
void *loadedLibrarySymbol(const char *name, const char *symbol);

// The environment variable that lists the folders a process searches for
// libraries (LD_LIBRARY_PATH; PATH on Windows).
const char *librarySearchVariable();

// Makes a child process started with `env` find the library `name` in `folder`
// only: on Linux its search path is that folder alone; on Windows, where the
// same variable must still lead to the runtime libraries, `folder` comes first
// and every other folder holding a file of that name is left out.
void searchLibraryOnlyIn(QProcessEnvironment &env, const QString &folder, const char *name);

} // namespace testsupport
