/*
 * Implements the shared-library helpers with Win32 calls. A library is found among the modules
 * already in this process by its DLL file name, and a child's PATH is rebuilt so that the named
 * DLL resolves from one folder.
 */
#include "tests/support/shared_library.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <windows.h>

namespace testsupport {

namespace {

// GetModuleHandleW only finds a module that is already loaded and adds no reference to it, so
// callers never have to release anything.
HMODULE loadedModule(const char *name)
{
    const QString file = libraryFileName(name);
    return GetModuleHandleW(reinterpret_cast<const wchar_t *>(file.utf16()));
}

} // namespace

QString libraryFileName(const char *name)
{
    return QStringLiteral("%1.dll").arg(QLatin1String(name));
}

bool isLibraryLoaded(const char *name)
{
    return loadedModule(name) != nullptr;
}

void *loadedLibrarySymbol(const char *name, const char *symbol)
{
    const HMODULE module = loadedModule(name);
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(module, symbol));
}

const char *librarySearchVariable()
{
    return "PATH";
}

void searchLibraryOnlyIn(QProcessEnvironment &env, const QString &folder, const char *name)
{
    const QString file = libraryFileName(name);
    // Each inherited PATH entry that holds a file of that name is dropped, and the others keep
    // their order. For example, "C:\a;C:\b" with the file in C:\b becomes "<folder>;C:\a".
    QStringList folders{QDir::toNativeSeparators(folder)};
    const QStringList inherited =
        env.value(QStringLiteral("PATH")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &entry : inherited) {
        if (!QFileInfo::exists(QDir(entry).filePath(file)))
            folders.append(entry);
    }
    env.insert(QStringLiteral("PATH"), folders.join(QLatin1Char(';')));
}

} // namespace testsupport
