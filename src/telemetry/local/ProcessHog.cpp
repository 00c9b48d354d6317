/*
 * Turns a process's memory figure and file name into what a list can show: a severity step, an
 * icon, a formatted size, a category and a role in the session. The member functions compute from
 * the stored fields at every call, and sessionRole() hands the name on to the classifier. The
 * classifier's two functions depend on nothing but the strings passed in. Both compare lower-cased
 * text, but one looks for substrings anywhere while the other wants whole names or known prefixes.
 */
#include "ProcessHog.h"

#include "NumberFormat.h"

#include <algorithm>
#include <initializer_list>

ProcessHog::HogSeverity ProcessHog::severity() const
{
    // Tested from the top down with inclusive bounds: 1536 is critical, 1535.9 and 512 are
    // elevated, 511.9 is normal. statusIcon() repeats both numbers, so they have to change
    // together or icon and severity disagree.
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
    // The unit is chosen before rounding: 1023.6 still reads "1024 MB", while 1536 is divided to
    // 1.5 and reads "1.50 GB".
    if (memMB < 1024)
        return NumberFormat::fixed(memMB, 0) + QStringLiteral(" MB");
    return NumberFormat::fixed(memMB / 1024, 2) + QStringLiteral(" GB");
}

ProcessHog::SessionRole ProcessHog::sessionRole() const
{
    return ProcessClassifier::sessionRole(name);
}

namespace ProcessClassifier {

ProcessCategory categorize(const QString& path, const QString& fileName)
{
    const QString p = path.toLower();
    const QString n = fileName.toLower();
    // Search texts must be written in lower case, because the strings they are looked up in have
    // been lowered.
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
    // Has to stay below the Xcode rule: "xcode" contains "code", so such a path would match here
    // too.
    if (pHas("code") || nHas("electron"))
        return {QStringLiteral("Development"),
                QStringLiteral("chevron.left.forwardslash.chevron.right"),
                QStringLiteral("VS Code")};
    if (pHas("spotify"))
        return {QStringLiteral("Media"), QStringLiteral("music.note"), QStringLiteral("Spotify")};
    // Several programs share this rule, so the file name is shown as it was passed in, with its
    // own capitals.
    if (pHas("slack") || pHas("discord") || pHas("telegram"))
        return {QStringLiteral("Chat"), QStringLiteral("message.fill"), fileName};
    return {QStringLiteral("System / App"), QStringLiteral("bolt.fill"), fileName};
}

SessionRole sessionRole(const QString& fileName)
{
    // Lowering lets the entry "xorg" match a program called Xorg; new entries below need lower
    // case as well.
    const QString n = fileName.toLower();
    auto is = [&n](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&n](const char* name) { return n == QLatin1String(name); });
    };
    auto startsWith = [&n](std::initializer_list<const char*> prefixes) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&n](const char* prefix) {
            return n.startsWith(QLatin1String(prefix));
        });
    };
    // Whole names, so that helpers named after the shell (gnome-shell-calendar-server,
    // systemd-journald, gdmap) stay one click away. Families are matched by their prefix:
    // every kwin_ flavour, gnome-session-binary and its siblings, the display managers'
    // session workers and greeters ("gdm-", "sddm-"; a name cut to 15 characters by the
    // kernel still starts the same).
    if (is({"gnome-shell", "mutter", "plasmashell", "xfwm4", "xfce4-panel", "xfce4-session",
            "xfdesktop", "xorg", "xwayland", "ksmserver", "gdm", "gdm3", "sddm", "lightdm",
            "systemd", "dbus-daemon", "dbus-broker", "dbus-broker-launch"}) ||
        startsWith({"kwin_", "gnome-session", "gdm-", "sddm-"}))
        return SessionRole::session;
    if (is({"pipewire", "pipewire-pulse", "pipewire-media-session", "wireplumber", "pulseaudio"}))
        return SessionRole::sound;
    if (is({"zentrova"}))
        return SessionRole::self;
    // An empty name ends here too, since it equals no entry and starts with no prefix.
    return SessionRole::none;
}

} // namespace ProcessClassifier
