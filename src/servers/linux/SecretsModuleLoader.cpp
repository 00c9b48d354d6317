#include "SecretsModuleLoader.h"

#include "SecretsModule.h"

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

namespace SecretsModuleLoader {

QStringList candidates()
{
    const QString name = QString::fromLatin1(fileName);
    const QString chosen = qEnvironmentVariable(overrideVariable);
    if (!chosen.isEmpty())
        return {chosen};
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
    SecretsModule* module = nullptr;
    QString error;
};

Loaded loadFirst()
{
    const QStringList paths = candidates();
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path)) {
            if (paths.size() > 1)
                continue;
            return {nullptr, QStringLiteral("%1 was not found").arg(path)};
        }
        // Never unloaded: the client keeps its connection to the service until the end.
        auto* loader = new QPluginLoader(path);
        // A module that does not fit this binary fails here, not at its first call.
        loader->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        QObject* instance = loader->instance();
        if (auto* module = qobject_cast<SecretsModule*>(instance))
            return {module, {}};
        const QString reason = instance ? QStringLiteral("%1 is not the module wanted").arg(path)
                                        : loader->errorString();
        loader->unload();
        delete loader;
        return {nullptr, reason};
    }
    return {nullptr, QStringLiteral("%1 was not found in %2")
                         .arg(QString::fromLatin1(fileName), paths.join(QStringLiteral(", ")))};
}

} // namespace

SecretsModule* load(QString* error)
{
    static const Loaded loaded = [] {
        Loaded result = loadFirst();
        if (!result.module) {
            std::fprintf(stderr,
                         "The secret service cannot be used: its module could not be loaded "
                         "(%s).\n",
                         qPrintable(result.error));
        }
        return result;
    }();
    if (error)
        *error = loaded.error;
    return loaded.module;
}

} // namespace SecretsModuleLoader
