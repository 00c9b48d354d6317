/*
 * Treats one desktop file as the whole state of launch at login: isEnabled() parses it, and
 * setEnabled() removes it or replaces it entirely. Nothing is cached, so a change made by another
 * program counts at the next call.
 */
#include "LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace LoginItem {

QString autostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/zentrova.desktop");
}

bool isEnabled()
{
    QFile file(autostartFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Every group header switches the flag, so a Hidden key in a later group, such as an
        // action's, is ignored.
        if (line.startsWith('['))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && line.startsWith("Hidden") && line.mid(6).trimmed() == "=true")
            return false;
    }
    return true;
}

QString execValue(const QString& executable)
{
    // Escaping for the quotes must come before the backslashes are doubled, because the added ones
    // need doubling too: $ becomes \$ and then \\$, and a single backslash ends up as four.
    QString escaped;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    // In a desktop file a backslash itself is written twice, and % starts a field code.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("%%"));
    return u'"' + escaped + u'"';
}

std::optional<QString> setEnabled(bool enabled, const QString& executable)
{
    const QString path = autostartFile();
    if (!enabled) {
        QFile file(path);
        // A file that is already gone counts as success, so turning the entry off twice is no
        // error.
        if (!file.exists() || file.remove())
            return std::nullopt;
        return file.errorString();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Cannot create the folder %1").arg(QFileInfo(path).absolutePath());
    // The text goes to a temporary file that replaces the entry only at commit(), so a failure
    // leaves an existing entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return file.errorString();
    const QString entry =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Zentrova\n"
                       "Comment=Memory, disk and swap at a glance in the top bar\n"
                       "Exec=%1\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(execValue(executable));
    file.write(entry.toUtf8());
    // An error in the write above also makes commit() fail, so this one check covers both.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace LoginItem
