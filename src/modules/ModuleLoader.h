#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Finds and loads the app's own modules: shared libraries with a plugin instance, loaded the
// first time they are needed and never unloaded.
namespace ModuleLoader {

struct Loaded {
    QObject* instance = nullptr; // the module's plugin instance; nullptr when not loaded
    QString error;               // why not
};

// Where `file` is looked for, in order: the file the environment variable `variable` names,
// alone, when it is set; else next to the binary (the build tree), the library folder beside
// the binary's prefix, and the installed library folder.
[[nodiscard]] QStringList candidates(const char* file, const char* variable);

// The first candidate that exists, loaded, when `isModule` takes its instance for the module's
// own interface; else the reason.
[[nodiscard]] Loaded loadFirst(const char* file, const char* variable, bool (*isModule)(QObject*));

// The module of interface `Module`, loaded at the first call and kept; nullptr when it could
// not be, with the reason in `error` (when given) and, once, told by `report`. Each caller's
// `report` is a lambda of its own, so each caller has its own load.
template <typename Module, typename Report>
[[nodiscard]] Module* loadOnce(const char* file, const char* variable, QString* error,
                               Report report)
{
    static const Loaded loaded = [&] {
        Loaded result = loadFirst(file, variable, [](QObject* instance) {
            return qobject_cast<Module*>(instance) != nullptr;
        });
        if (!result.instance)
            report(result.error);
        return result;
    }();
    if (error)
        *error = loaded.error;
    return qobject_cast<Module*>(loaded.instance);
}

} // namespace ModuleLoader
