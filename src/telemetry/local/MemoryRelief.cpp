/*
 * Decides how much memory pressure is acceptable, applies it, and tells model runners from
 * processes that must be left alone. Sizing runs from the reclaimable estimate and the safe room
 * to a block count, which applyMemoryPressure then fills in stretches, asking its callback before
 * each. Runner detection looks at file names first and parses the command line only for Python.
 * Apart from the pressure step, the functions work on their arguments alone and share no state.
 */
#include "MemoryRelief.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace MemoryRelief {

double safetyMarginMB(double totalMB)
{
    // The tenth takes over above 2560 MB: a total of 2000 gives 256, a total of 16000 gives 1600.
    return std::max(256.0, 0.1 * totalMB);
}

double reclaimableInactiveMB(const PressureFigures& f)
{
    // All or nothing: with 800 MB inactive anonymous and 500 MB of free swap, none of the 800
    // counts.
    const double anon = f.swapFreeMB >= f.inactiveAnonMB ? f.inactiveAnonMB : 0.0;
    return std::max(0.0, f.inactiveFileMB) + std::max(0.0, anon);
}

double safeRoomMB(const PressureFigures& f)
{
    double room = f.availableMB - safetyMarginMB(f.totalMB);
    // The tighter of the two rooms wins. A cgroup limit of 4096 MB with 1000 MB left gives 1000 -
    // 409.6 = 590.4, even if the machine has far more to spare.
    if (f.cgroupRoomMB)
        room = std::min(room, *f.cgroupRoomMB - safetyMarginMB(f.cgroupLimitMB.value_or(0)));
    return room;
}

int pressureBlockCount(const PressureFigures& f)
{
    const double reclaimable = reclaimableInactiveMB(f);
    if (!(reclaimable > 120.0))
        return 0;
    // With 1000 MB free and 2000 reclaimable the target is 1000 + 1200 = 2200, which makes 17
    // whole blocks. The 5120 cap equals 40 blocks.
    const double target = std::min(std::max(0.0, f.freeMB) + 0.6 * reclaimable, 5120.0);
    // A target below one block still asks for one: nothing free and 121 reclaimable gives 72.6 MB,
    // which truncates to 0.
    const int wanted = std::max(1, int(std::trunc(target / pressureBlockMB)));
    const double room = safeRoomMB(f);
    // Rounding down keeps the margin intact: a room of 1500 MB allows 11 blocks, so a wish for 17
    // becomes 11. A room under 128, or a negative one, allows none.
    const int allowed = room >= pressureBlockMB ? int(std::trunc(room / pressureBlockMB)) : 0;
    return std::min(wanted, allowed);
}

int applyMemoryPressure(int blocks, const std::function<bool(std::size_t)>& mayTouch,
                        std::size_t stretchBytes)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t step = pageSize > 0 ? std::size_t(pageSize) : 4096;
    // A stretch of 0 would never advance the loop below, so it is raised to one page; the upper
    // bound is one block.
    stretchBytes = std::clamp(stretchBytes, step, pressureBlockBytes);
    std::vector<void*> reserved;
    reserved.reserve(std::size_t(std::max(blocks, 0)));
    int filled = 0;
    for (int i = 0; i < blocks; ++i) {
        void* block = ::mmap(nullptr, pressureBlockBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            break;
        // Blocks stay mapped until the end so that the pressure adds up; releasing each one early
        // would let the next reuse its pages.
        reserved.push_back(block);
        // One write per page makes the kernel really supply the block; between stretches
        // the caller looks whether the machine can still spare the next one.
        auto* bytes = static_cast<volatile unsigned char*>(block);
        bool stopped = false;
        // At the default 16 MB stretch a block is filled in eight rounds, each with its own
        // question to the caller.
        for (std::size_t stretch = 0; stretch < pressureBlockBytes && !stopped;
             stretch += stretchBytes) {
            const std::size_t end = std::min(stretch + stretchBytes, pressureBlockBytes);
            if (mayTouch && !mayTouch(end - stretch)) {
                stopped = true;
                break;
            }
            for (std::size_t offset = stretch; offset < end; offset += step)
                bytes[offset] = 1;
        }
        // A partly written block is not counted in the result, but it is already in the list and
        // is unmapped with the others.
        if (stopped)
            break;
        ++filled;
    }
    for (void* block : reserved)
        ::munmap(block, pressureBlockBytes);
    return filled;
}

std::optional<QStringList> modelNames(const QByteArray& reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!models.isArray())
        return std::nullopt;
    const QJsonArray array = models.toArray();
    // One element that is not an object rejects the whole reply. An empty array passes and gives
    // an empty list, which differs from nullopt.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& element : array) {
        const QJsonObject model = element.toObject();
        // "model" wins when both keys hold strings; "name" is only the fallback. Duplicates are
        // kept, in the reply's order.
        if (model.value(QLatin1String("model")).isString())
            names.append(model.value(QLatin1String("model")).toString());
        else if (model.value(QLatin1String("name")).isString())
            names.append(model.value(QLatin1String("name")).toString());
    }
    return names;
}

bool isProtected(const QString& c, const QString& a)
{
    auto either = [&](const char* text) {
        return c.contains(QLatin1String(text)) || a.contains(QLatin1String(text));
    };
    if (either("zentrova") || either("antigravity") || either("gemini"))
        return true;
    // These are looked for in the command path only, so a runner that merely mentions one of them
    // in an argument is not spared.
    for (const char* tool : {"xcode", "swift", "iterm", "terminal", "zsh"}) {
        if (c.contains(QLatin1String(tool)))
            return true;
    }
    return c.startsWith(QLatin1String("/system/")) || c.startsWith(QLatin1String("/usr/libexec/"));
}

namespace {

QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The Python workloads, by the top-level package of the module run (`-m vllm.entrypoints…`)
// or by their known entry-point scripts: the console scripts their packages install
// (`…/bin/vllm`, `…/bin/mlx_lm.server`) and ComfyUI's `main.py`.
bool isPythonWorkload(const PythonTarget& target)
{
    // A module decides alone, and its package must match exactly: "vllm.entrypoints.x" is cut to
    // "vllm" and counts, "vllm_tools" does not.
    if (!target.module.isEmpty()) {
        const QString package = target.module.section(u'.', 0, 0).toLower();
        return package == QLatin1String("vllm") || package == QLatin1String("mlx_lm") ||
               package == QLatin1String("llama_cpp") || package == QLatin1String("comfyui");
    }
    // Cleaning removes "." and ".." steps, so "/srv/ComfyUI/./main.py" still ends in the suffix
    // tested below.
    const QString script = QDir::cleanPath(target.script).toLower();
    const QString name = fileNameOf(script);
    // The ".py" exclusion keeps a plain file such as "mlx_lm.py" from passing as a console script.
    return name == QLatin1String("vllm") ||
           (name.startsWith(QLatin1String("mlx_lm.")) && !name.endsWith(QLatin1String(".py"))) ||
           script.endsWith(QLatin1String("/comfyui/main.py"));
}

} // namespace

PythonTarget pythonTarget(const QStringList& arguments, const QString& workingDirectory)
{
    auto script = [&](const QString& path) {
        return PythonTarget{{},
                            path.startsWith(u'/') || workingDirectory.isEmpty()
                                ? path
                                : workingDirectory + u'/' + path};
    };
    // Starts at 1 because argv[0] is the interpreter itself. The first argument that is neither an
    // option nor an option's value is taken as the script.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--")) {
            if (i + 1 >= arguments.size())
                return {};
            return script(arguments[i + 1]);
        }
        if (argument.startsWith(QLatin1String("--"))) {
            if (argument == QLatin1String("--check-hash-based-pycs"))
                ++i; // its value follows
            continue;
        }
        if (argument == QLatin1String("-"))
            return {}; // the program comes from standard input
        if (argument.startsWith(u'-')) {
            // Short options may be bundled ("-um"); c, m, W and X take the rest of the
            // argument, or else the next one, as their value.
            for (qsizetype k = 1; k < argument.size(); ++k) {
                // For "-um vllm" the u is passed over, m has nothing behind it and takes "vllm"
                // from the next argument; "-mvllm" finds its value in place.
                const QChar option = argument[k];
                if (option != u'c' && option != u'm' && option != u'W' && option != u'X')
                    continue;
                QString value = argument.mid(k + 1);
                if (value.isEmpty()) {
                    if (i + 1 >= arguments.size())
                        return {};
                    // Advancing i here consumes the value, so "-W ignore app.py" goes on to app.py
                    // instead of taking "ignore" for the script.
                    value = arguments[++i];
                }
                if (option == u'c')
                    return {}; // a command string, not a module or a script
                if (option == u'm')
                    return PythonTarget{value, {}};
                break; // -W / -X: a setting, the command line goes on
            }
            continue;
        }
        return script(argument);
    }
    return {};
}

bool isRunner(const RunnerCandidate& process)
{
    static const char* const runners[] = {
        "ollama_llama_server", "llama-server", "llama-cli",
        "llama-bench",         "lms-server",   "mlx_lm",
        "whisper-metal",       "whisper.cpp",  "comfyui",
        "stable-diffusion",    "vllm",
    };
    const QString executable = fileNameOf(process.commandPath).toLower();
    // value(0) gives an empty string for an empty argv, where indexing would be out of range.
    const QString argv0 = fileNameOf(process.arguments.value(0)).toLower();
    for (const char* runner : runners) {
        if (executable.contains(QLatin1String(runner)) || argv0.contains(QLatin1String(runner)))
            return true;
    }
    // A substring test, so versioned names such as "python3" match too.
    if (executable.contains(QLatin1String("python")) || argv0.contains(QLatin1String("python"))) {
        const PythonTarget target = pythonTarget(process.arguments, process.workingDirectory);
        if (isPythonWorkload(target))
            return true;
    }
    // The last resort looks at the folders as well, for runners whose file name says nothing.
    return process.commandPath.toLower().contains(QLatin1String(".ollama/runners"));
}

} // namespace MemoryRelief
