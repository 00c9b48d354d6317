#include "TrayMenu.h"

#include <QDBusAbstractAdaptor>

namespace {

class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(TrayMenu* menu) : QDBusAbstractAdaptor(menu), m_menu(menu) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList&, DBusMenuLayoutItem& layout)
    {
        layout = m_menu->layout(parentId, recursionDepth);
        return 1; // the menu never changes, so its revision stays 1
    }

    DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList&)
    {
        DBusMenuItemList items;
        for (int id : ids)
            items.append({id, m_menu->entryProperties(id)});
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        return QDBusVariant(m_menu->entryProperties(id).value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        m_menu->trigger(id, eventId);
    }

    QList<int> EventGroup(const DBusMenuEventList& events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent& event : events) {
            if (!m_menu->trigger(event.id, event.eventId))
                unknown.append(event.id);
        }
        return unknown;
    }

    bool AboutToShow(int) { return false; }

    QList<int> AboutToShowGroup(const QList<int>&, QList<int>& idErrors)
    {
        idErrors.clear();
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const DBusMenuItemList& updated,
                                const DBusMenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    TrayMenu* m_menu;
};

} // namespace

TrayMenu::TrayMenu(QObject* parent) : QObject(parent)
{
    registerTrayDBusTypes();
    new DBusMenuAdaptor(this);
}

QVariantMap TrayMenu::entryProperties(int id) const
{
    switch (id) {
    case rootId:
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    case openId:
        return {{QStringLiteral("label"), QStringLiteral("Open")}};
    case quitId:
        return {{QStringLiteral("label"), QStringLiteral("Quit")}};
    default:
        return {};
    }
}

DBusMenuLayoutItem TrayMenu::layout(int parentId, int depth) const
{
    DBusMenuLayoutItem item{parentId, entryProperties(parentId), {}};
    if (parentId == rootId && depth != 0) {
        for (int child : {openId, quitId})
            item.children.append({child, entryProperties(child), {}});
    }
    return item;
}

bool TrayMenu::trigger(int id, const QString& eventId)
{
    if (id != openId && id != quitId && id != rootId)
        return false;
    if (eventId != QLatin1String("clicked"))
        return true;
    if (id == openId)
        Q_EMIT openRequested();
    else if (id == quitId)
        Q_EMIT quitRequested();
    return true;
}

#include "TrayMenu.moc"
