#include "ModuleLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#ifndef ZENTROVA_MODULE_DIR
#define ZENTROVA_MODULE_DIR "/usr/lib/zentrova"
#endif
#ifndef ZENTROVA_MODULE_RELATIVE_DIR
#define ZENTROVA_MODULE_RELATIVE_DIR "../lib/zentrova"
#endif

QStringList ModuleLoader::candidates(const char* file, const char* variable)
{
    const QString name = QString::fromLatin1(file);
    const QString chosen = qEnvironmentVariable(variable);
    if (!chosen.isEmpty())
        return {chosen};
    // The binary's folder from the kernel: a module may be loaded before the application
    // object that would know it.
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

ModuleLoader::Loaded ModuleLoader::loadFirst(const char* file, const char* variable,
                                             bool (*isModule)(QObject*))
{
    const QStringList paths = candidates(file, variable);
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path)) {
            if (paths.size() > 1)
                continue;
            return {nullptr, QStringLiteral("%1 was not found").arg(path)};
        }
        // Never unloaded: the module's classes are in use until the process ends.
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
