#include "playback/core/modulelibrary.h"

#include "data/util/diagnostics.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <memory>
#include <mutex>

#ifndef PELLARIN_BUILD_MODULE_DIR
#define PELLARIN_BUILD_MODULE_DIR ""
#endif

namespace {

std::mutex loadedMutex;

// Loaded modules are never unloaded: what they made lives as long as the program.
QHash<QString, QLibrary *> &loadedModules()
{
    static QHash<QString, QLibrary *> modules;
    return modules;
}

QLibrary *loadedModule(const QString &name)
{
    std::lock_guard lock(loadedMutex);
    if (QLibrary *library = loadedModules().value(name))
        return library;
    const QString file = ModuleLibrary::locate(name);
    if (file.isEmpty()) {
        printDiagnostic(QStringLiteral("## module ") + name + QStringLiteral(" not found in ") +
                        ModuleLibrary::searchPath().join(QStringLiteral(", ")));
        return nullptr;
    }
    auto library = std::make_unique<QLibrary>(file);
    QElapsedTimer clock;
    clock.start();
    if (!library->load()) {
        printDiagnostic(QStringLiteral("## module ") + name + QStringLiteral(" not loaded: ") + library->errorString());
        return nullptr;
    }
    printDiagnostic(
        QStringLiteral("## module %1 loaded in %2 ms").arg(name).arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1));
    return loadedModules().insert(name, library.release()).value();
}

} // namespace

namespace ModuleLibrary {

QStringList searchPath()
{
    QStringList folders;
    const QString configured = qEnvironmentVariable("PELLARIN_MODULE_DIR");
    if (!configured.isEmpty())
        folders << configured;
    // The program's folder, also before the application object exists.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty()) {
        const QString programFolder = QFileInfo(program).path();
        folders << programFolder + QStringLiteral("/modules") << programFolder + QStringLiteral("/../lib/pellarin");
    }
    const QString buildFolder = QStringLiteral(PELLARIN_BUILD_MODULE_DIR);
    if (!buildFolder.isEmpty())
        folders << buildFolder;
    return folders;
}

QString locate(const QString &name)
{
    for (const QString &folder : searchPath()) {
        const QFileInfo file(QDir(folder).filePath(name + QStringLiteral(".so")));
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

bool load(const QString &name)
{
    return loadedModule(name) != nullptr;
}

QFunctionPointer resolve(const QString &name, const char *symbol)
{
    QLibrary *library = loadedModule(name);
    if (!library)
        return nullptr;
    const QFunctionPointer function = library->resolve(symbol);
    if (!function)
        printDiagnostic(QStringLiteral("## module ") + name + QStringLiteral(" has no ") + QString::fromLatin1(symbol));
    return function;
}

} // namespace ModuleLibrary
