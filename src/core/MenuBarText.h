#pragma once

#include "AppLanguage.h"
#include "LocalStats.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <optional>

// The memory verdict and the one-line text of the top-bar item, computed from plain inputs.

enum class VerdictLevel { optimal, elevated, critical };

struct ReactorStatus {
    Q_GADGET
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QString label MEMBER label)
public:
    QString icon;
    QColor color;
    QString label;
};

struct ReactorAdvice {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString body MEMBER body)
public:
    QString title;
    QString body;
};

namespace MenuBar {

// The watched server as the line's suffix shows it.
struct ServerBadge {
    QString name;
    bool online = false;
};

struct Inputs {
    LocalStats stats;
    bool isCompact = false;
    bool keepAwakeActive = false;
    std::optional<ServerBadge> server;
};

[[nodiscard]] VerdictLevel verdictLevel(const LocalStats& stats);
[[nodiscard]] ReactorStatus reactorStatus(VerdictLevel level, AppLanguage lang);
[[nodiscard]] ReactorAdvice reactorAdvice(VerdictLevel level, AppLanguage lang);
[[nodiscard]] QString text(const Inputs& inputs);

} // namespace MenuBar
