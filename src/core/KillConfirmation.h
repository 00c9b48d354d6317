#pragma once

#include <QObject>
#include <QString>

// A TERM or KILL that waits for the user's second word, because the process holds the desktop
// session together (or is this app). `pid` 0: none waits.
struct KillConfirmation {
    Q_GADGET
    Q_PROPERTY(bool pending READ pending)
    Q_PROPERTY(int pid MEMBER pid)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool force MEMBER force)
    Q_PROPERTY(QString question MEMBER question)
public:
    qint32 pid = 0;
    QString name;
    bool force = false;
    // "Ending gnome-shell ends your desktop session. KILL anyway?"
    QString question;
    // The process as it was listed when asked (see ProcessHog::startTime).
    quint64 startTime = 0;

    [[nodiscard]] bool pending() const { return pid != 0; }
    friend bool operator==(const KillConfirmation&, const KillConfirmation&) = default;
};
