#include "PanelModuleLoader.h"

#include "PanelModule.h"
#include "SystemTrayModule.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <cstdio>

#ifndef ZENTROVA_MODULE_DIR
#define ZENTROVA_MODULE_DIR "/usr/lib/zentrova"
#endif
#ifndef ZENTROVA_MODULE_RELATIVE_DIR
#define ZENTROVA_MODULE_RELATIVE_DIR "../lib/zentrova"
#endif

namespace PanelModuleLoader {

QStringList candidates(const char* file, const char* variable)
{
    const QString name = QString::fromLatin1(file);
    const QString chosen = qEnvironmentVariable(variable);
    if (!chosen.isEmpty())
        return {chosen};
    // The binary's folder from the kernel: the system-tray module is loaded before the
    // application object that would know it.
    const QDir binaryDir =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).dir();
    QStringList paths{
        binaryDir.filePath(name),
        QDir::cleanPath(binaryDir.filePath(QStringLiteral(ZENTROVA_MODULE_RELATIVE_DIR)) + u'/' +
                        name),
        QStringLiteral(ZENTROVA_MODULE_DIR "/") + name,
    };
    paths.removeDuplicates();
    return paths;
}

namespace {

struct Loaded {
    QObject* instance = nullptr;
    QString error;
};

// The first candidate that exists, loaded; `isModule` tells the module's own interface apart.
Loaded loadFirst(const char* file, const char* variable, bool (*isModule)(QObject*))
{
    const QStringList paths = candidates(file, variable);
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path)) {
            if (paths.size() > 1)
                continue;
            return {nullptr, QStringLiteral("%1 was not found").arg(path)};
        }
        // Never unloaded: the module's classes (and maybe the application object) are in use
        // until the process ends.
        auto* loader = new QPluginLoader(path);
        // Every symbol is resolved now: a module that does not fit this binary fails here,
        // not at its first call.
        loader->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        QObject* instance = loader->instance();
        if (instance && isModule(instance))
            return {instance, {}};
        const QString reason = instance ? QStringLiteral("%1 is not the module wanted").arg(path)
                                        : loader->errorString();
        loader->unload();
        delete loader;
        return {nullptr, reason};
    }
    return {nullptr, QStringLiteral("%1 was not found in %2")
                         .arg(QString::fromLatin1(file), paths.join(QStringLiteral(", ")))};
}

} // namespace

PanelModule* load(QString* error)
{
    static const Loaded loaded = [] {
        Loaded result = loadFirst(fileName, overrideVariable, [](QObject* instance) {
            return qobject_cast<PanelModule*>(instance) != nullptr;
        });
        if (!result.instance) {
            std::fprintf(stderr,
                         "The panel could not be loaded (%s); the top-bar item works without "
                         "it.\n",
                         qPrintable(result.error));
        }
        return result;
    }();
    if (error)
        *error = loaded.error;
    return qobject_cast<PanelModule*>(loaded.instance);
}

SystemTrayModule* loadSystemTray(QString* error)
{
    static const Loaded loaded = [] {
        Loaded result =
            loadFirst(systemTrayFileName, systemTrayOverrideVariable, [](QObject* instance) {
                return qobject_cast<SystemTrayModule*>(instance) != nullptr;
            });
        if (!result.instance) {
            std::fprintf(stderr,
                         "The system-tray icon could not be loaded (%s); the line goes to the "
                         "terminal instead.\n",
                         qPrintable(result.error));
        }
        return result;
    }();
    if (error)
        *error = loaded.error;
    return qobject_cast<SystemTrayModule*>(loaded.instance);
}

} // namespace PanelModuleLoader
