#include "tests/support/shared_library.h"

#include <QFile>

#include <dlfcn.h>

namespace testsupport {

QString libraryFileName(const char *name)
{
    return QStringLiteral("lib%1.so").arg(QLatin1String(name));
}

bool isLibraryLoaded(const char *name)
{
    // RTLD_NOLOAD: only a library already in the process; the reference taken is dropped at once.
    void *handle =
        dlopen(QFile::encodeName(libraryFileName(name)).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

void *loadedLibrarySymbol(const char *name, const char *symbol)
{
    void *handle =
        dlopen(QFile::encodeName(libraryFileName(name)).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    void *found = dlsym(handle, symbol);
    dlclose(handle); // drops only the reference taken here
    return found;
}

const char *librarySearchVariable()
{
    return "LD_LIBRARY_PATH";
}

void searchLibraryOnlyIn(QProcessEnvironment &env, const QString &folder, const char *)
{
    env.insert(QString::fromLatin1(librarySearchVariable()), folder);
}

} // namespace testsupport
