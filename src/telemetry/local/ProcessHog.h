#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// One of the heaviest processes, as the panel lists it.
struct ProcessHog {
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(double memMB MEMBER memMB)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString category MEMBER category)
    Q_PROPERTY(HogSeverity severity READ severity)
    Q_PROPERTY(QString statusIcon READ statusIcon)
    Q_PROPERTY(QString formattedMem READ formattedMem)
    Q_PROPERTY(SessionRole sessionRole READ sessionRole)

public:
    enum class HogSeverity { normal, elevated, critical };
    Q_ENUM(HogSeverity)
    // What ending the process takes with it: nothing beyond itself, the desktop session (shell,
    // compositor, session and display managers, the init and bus daemons), every program's
    // sound, or this app.
    enum class SessionRole { none, session, sound, self };
    Q_ENUM(SessionRole)

    qint32 id = 0;
    QString name;
    QString displayName;
    double memMB = 0;
    QString icon;
    QString category;
    // When the process started (clock ticks after boot; 0 when unknown): with the pid, it
    // names this very process, so a later click never signals a process that took the pid.
    quint64 startTime = 0;

    [[nodiscard]] HogSeverity severity() const;
    [[nodiscard]] QString statusIcon() const;
    // "%.0f MB" below 1024 MB, "%.2f GB" from there on; a point in every locale.
    [[nodiscard]] QString formattedMem() const;
    [[nodiscard]] SessionRole sessionRole() const;

    friend bool operator==(const ProcessHog&, const ProcessHog&) = default;
};
Q_DECLARE_METATYPE(ProcessHog)

using HogSeverity = ProcessHog::HogSeverity;
using SessionRole = ProcessHog::SessionRole;

// Category, icon and friendly name of a program, from its command path and file name.
struct ProcessCategory {
    QString category;
    QString icon;
    QString displayName;
};

namespace ProcessClassifier {
[[nodiscard]] ProcessCategory categorize(const QString& path, const QString& fileName);
// The role of a program in the desktop session, from its executable's file name alone (as the
// runner rules look at it): the path says nothing a renamed copy could not fake as well.
[[nodiscard]] SessionRole sessionRole(const QString& fileName);
} // namespace ProcessClassifier
