#include "ProcessHog.h"

#include "NumberFormat.h"

ProcessHog::HogSeverity ProcessHog::severity() const
{
    if (memMB >= 1536)
        return HogSeverity::critical;
    if (memMB >= 512)
        return HogSeverity::elevated;
    return HogSeverity::normal;
}

QString ProcessHog::statusIcon() const
{
    if (memMB >= 1536)
        return QStringLiteral("flame.fill");
    if (memMB >= 512)
        return QStringLiteral("exclamationmark.triangle.fill");
    return icon;
}

QString ProcessHog::formattedMem() const
{
    if (memMB < 1024)
        return NumberFormat::fixed(memMB, 0) + QStringLiteral(" MB");
    return NumberFormat::fixed(memMB / 1024, 2) + QStringLiteral(" GB");
}

namespace ProcessClassifier {

ProcessCategory categorize(const QString& path, const QString& fileName)
{
    const QString p = path.toLower();
    const QString n = fileName.toLower();
    auto pHas = [&](const char* text) { return p.contains(QLatin1String(text)); };
    auto nHas = [&](const char* text) { return n.contains(QLatin1String(text)); };

    // The first matching rule decides; the tests are plain substrings on purpose.
    if (pHas("ollama") || nHas("ollama") || pHas("llama") || pHas("mlx") || pHas("comfy"))
        return {QStringLiteral("AI / LLM"), QStringLiteral("cpu.fill"),
                QStringLiteral("Ollama / LLM Runner")};
    if (pHas("arc.app") || nHas("arc"))
        return {QStringLiteral("Browser"), QStringLiteral("globe"), QStringLiteral("Arc Browser")};
    if (pHas("chrome.app") || nHas("chrome"))
        return {QStringLiteral("Browser"), QStringLiteral("globe"),
                QStringLiteral("Google Chrome")};
    if (pHas("safari.app") || nHas("safari"))
        return {QStringLiteral("Browser"), QStringLiteral("safari.fill"), QStringLiteral("Safari")};
    if (pHas("docker") || nHas("docker"))
        return {QStringLiteral("DevOps"), QStringLiteral("shippingbox.fill"),
                QStringLiteral("Docker Engine")};
    if (pHas("xcode") || nHas("xcode"))
        return {QStringLiteral("Development"), QStringLiteral("hammer.fill"),
                QStringLiteral("Xcode")};
    if (pHas("code") || nHas("electron"))
        return {QStringLiteral("Development"),
                QStringLiteral("chevron.left.forwardslash.chevron.right"),
                QStringLiteral("VS Code")};
    if (pHas("spotify"))
        return {QStringLiteral("Media"), QStringLiteral("music.note"), QStringLiteral("Spotify")};
    if (pHas("slack") || pHas("discord") || pHas("telegram"))
        return {QStringLiteral("Chat"), QStringLiteral("message.fill"), fileName};
    return {QStringLiteral("System / App"), QStringLiteral("bolt.fill"), fileName};
}

} // namespace ProcessClassifier
