#pragma once

#include <QString>
#include <QStringList>

class QObject;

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

} // namespace ModuleLoader
