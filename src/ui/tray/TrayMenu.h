#pragma once

#include "AppLanguage.h"
#include "DBusTypes.h"

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <optional>

// The item's small menu ("Open", "Quit"), exported as com.canonical.dbusmenu. Indicator
// hosts open it on a left click, so its first entry opens the panel.
class TrayMenu final : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    enum EntryId { rootId = 0, openId = 1, quitId = 2 };

    explicit TrayMenu(QObject* parent = nullptr);

    // The entries' labels follow the language; hosts are told to read the menu again.
    void setLanguage(AppLanguage language);
    [[nodiscard]] uint revision() const { return m_revision; }

    [[nodiscard]] static bool hasEntry(int id);
    // The layout from `parentId` down `depth` levels (-1: all), with only the `names`
    // properties (empty: all); nothing for an unknown id.
    [[nodiscard]] std::optional<DBusMenuLayoutItem> layout(int parentId, int depth,
                                                           const QStringList& names = {}) const;
    // The properties of an entry, only the `names` ones when given.
    [[nodiscard]] QVariantMap entryProperties(int id, const QStringList& names = {}) const;
    // One property, with the protocol's default for one the entry does not set; nothing for
    // an unknown entry or a property the protocol does not know.
    [[nodiscard]] std::optional<QVariant> entryProperty(int id, const QString& name) const;
    // Carries out an event on an entry ("clicked" acts, others are noted); false for an
    // unknown entry.
    bool trigger(int id, const QString& eventId);

    // While serving a call from the bus: answers it with an "invalid arguments" error.
    void rejectCall(const QString& message) const;

    [[nodiscard]] static QString openLabel(AppLanguage language);
    [[nodiscard]] static QString quitLabel(AppLanguage language);

Q_SIGNALS:
    void openRequested();
    void quitRequested();
    // Relayed to D-Bus by the adaptor.
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const DBusMenuItemList& updated,
                                const DBusMenuItemKeysList& removed);

private:
    AppLanguage m_language = AppLanguage::en;
    uint m_revision = 1;
};
