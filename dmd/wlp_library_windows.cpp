#include "dmd/wlp_entry_point.h"

#include <QDir>

#include <windows.h>

// The board maker's DLL exports its entry points by ordinal only, without
// names, which QLibrary::resolve cannot look up: take the module QLibrary
// loaded and ask for ordinal N.
QFunctionPointer resolveWlpEntryPoint(QLibrary &library, int number)
{
    // fileName() names the file QLibrary loaded ("wlp_dll.dll" for a bare name).
    const QString file = QDir::toNativeSeparators(library.fileName());
    const HMODULE module = GetModuleHandleW(reinterpret_cast<const wchar_t *>(file.utf16()));
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<QFunctionPointer>(GetProcAddress(module, MAKEINTRESOURCEA(number)));
}

QString wlpEntryPointName(int number)
{
    return QStringLiteral("ordinal %1").arg(number);
}
