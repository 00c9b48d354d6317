#include "MemoryRelief.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace MemoryRelief {

int pressureBlockCount(double freeMB, double inactiveMB)
{
    if (!(inactiveMB > 120.0))
        return 0;
    const double target = std::min(freeMB + 0.6 * inactiveMB, 5120.0);
    return std::max(1, int(std::trunc(target / 128.0)));
}

int applyMemoryPressure(int blocks)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t step = pageSize > 0 ? std::size_t(pageSize) : 4096;
    std::vector<void*> reserved;
    reserved.reserve(std::size_t(std::max(blocks, 0)));
    for (int i = 0; i < blocks; ++i) {
        void* block = ::mmap(nullptr, pressureBlockBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            break;
        // One write per page makes the kernel really supply the whole block.
        auto* bytes = static_cast<volatile unsigned char*>(block);
        for (std::size_t offset = 0; offset < pressureBlockBytes; offset += step)
            bytes[offset] = 1;
        reserved.push_back(block);
    }
    for (void* block : reserved)
        ::munmap(block, pressureBlockBytes);
    return int(reserved.size());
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
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& element : array) {
        const QJsonObject model = element.toObject();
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
    for (const char* tool : {"xcode", "swift", "iterm", "terminal", "zsh"}) {
        if (c.contains(QLatin1String(tool)))
            return true;
    }
    return c.startsWith(QLatin1String("/system/")) || c.startsWith(QLatin1String("/usr/libexec/"));
}

bool isRunner(const QString& c, const QString& a)
{
    static const char* const runners[] = {
        "ollama_llama_server", "llama-server", "llama-cli",
        "llama-bench",         "lms-server",   "mlx_lm",
        "whisper-metal",       "whisper.cpp",  "comfyui",
        "stable-diffusion",    "vllm",
    };
    for (const char* runner : runners) {
        if (c.contains(QLatin1String(runner)) || a.contains(QLatin1String(runner)))
            return true;
    }
    if (c.contains(QLatin1String("python"))) {
        for (const char* workload : {"mlx_lm", "comfyui", "vllm", "llama_cpp"}) {
            if (a.contains(QLatin1String(workload)))
                return true;
        }
    }
    return a.contains(QLatin1String(".ollama/runners"));
}

} // namespace MemoryRelief
