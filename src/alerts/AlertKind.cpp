#include "AlertKind.h"

namespace AlertKinds {

QString name(AlertKind kind)
{
    switch (kind) {
    case AlertKind::memoryCritical:
        return QStringLiteral("memory_critical");
    case AlertKind::swapHeavy:
        return QStringLiteral("swap_heavy");
    case AlertKind::diskLow:
        return QStringLiteral("disk_low");
    case AlertKind::serverDown:
        return QStringLiteral("server_down");
    }
    return QStringLiteral("memory_critical");
}

std::optional<AlertKind> fromName(const QString& name)
{
    for (AlertKind kind : all) {
        if (AlertKinds::name(kind) == name)
            return kind;
    }
    return std::nullopt;
}

bool enabledByDefault(AlertKind kind)
{
    // Swap in use is normal on many machines; its alert is for those who ask for it.
    return kind != AlertKind::swapHeavy;
}

} // namespace AlertKinds
