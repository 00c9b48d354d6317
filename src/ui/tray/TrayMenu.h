#pragma once

#include "DBusTypes.h"

#include <QObject>

// The item's small menu ("Open", "Quit"), exported as com.canonical.dbusmenu. Indicator
// hosts open it on a left click, so its first entry opens the panel.
class TrayMenu final : public QObject {
    Q_OBJECT

public:
    enum EntryId { rootId = 0, openId = 1, quitId = 2 };

    explicit TrayMenu(QObject* parent = nullptr);

    [[nodiscard]] DBusMenuLayoutItem layout(int parentId, int depth) const;
    [[nodiscard]] QVariantMap entryProperties(int id) const;
    // Carries out a "clicked" event; false for an unknown entry.
    bool trigger(int id, const QString& eventId);

Q_SIGNALS:
    void openRequested();
    void quitRequested();
};
