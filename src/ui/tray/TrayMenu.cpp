/*
 * Serves a fixed two-entry menu over D-Bus and turns clicks on it into signals. The adaptor keeps
 * no menu state: it passes each call on to TrayMenu, which answers from its language and revision,
 * and unknown ids come back as an empty optional or false that the adaptor turns into an error
 * reply. Labels are worked out at each request, so a language change only has to store the
 * language, raise the revision and emit the two update signals, which the adaptor relays to the
 * bus.
 */
#include "TrayMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <algorithm>
#include <array>

namespace {

const QString unknownEntry = QStringLiteral("No menu entry with id %1");

// Exposes the menu on D-Bus; the hosts' calls are answered from the menu, and a call that
// names what the menu does not have gets an error reply at once rather than none.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(TrayMenu* menu) : QDBusAbstractAdaptor(menu), m_menu(menu)
    {
        // Connects TrayMenu's signals to the adaptor's signals of the same signature. The two sets
        // of declarations have to stay identical: if one changes alone, its signal no longer
        // reaches the bus.
        setAutoRelaySignals(true);
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // D-Bus sends the return value, the revision, as the first result and `layout` as the second.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   DBusMenuLayoutItem& layout)
    {
        const std::optional<DBusMenuLayoutItem> found =
            m_menu->layout(parentId, recursionDepth, propertyNames);
        if (!found) {
            m_menu->rejectCall(unknownEntry.arg(parentId));
            return 0;
        }
        layout = *found;
        return m_menu->revision();
    }

    // Unknown ids are skipped without an error, so the answer can be shorter than `ids`.
    DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        DBusMenuItemList items;
        for (int id : ids) {
            if (TrayMenu::hasEntry(id))
                items.append({id, m_menu->entryProperties(id, propertyNames)});
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        const std::optional<QVariant> value = m_menu->entryProperty(id, name);
        if (!value) {
            // entryProperty() gives nothing for an unknown id as well as for an unknown name;
            // hasEntry() tells the two apart for the message.
            m_menu->rejectCall(
                TrayMenu::hasEntry(id)
                    ? QStringLiteral("Menu entry %1 has no property \"%2\"").arg(id).arg(name)
                    : unknownEntry.arg(id));
            return QDBusVariant(QString());
        }
        return QDBusVariant(*value);
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        if (!m_menu->trigger(id, eventId))
            m_menu->rejectCall(unknownEntry.arg(id));
    }

    // The ids that named no entry; an error when none did.
    QList<int> EventGroup(const DBusMenuEventList& events)
    {
        QList<int> idErrors;
        for (const DBusMenuEvent& event : events) {
            if (!m_menu->trigger(event.id, event.eventId))
                idErrors.append(event.id);
        }
        // For ids 1 and 9 the answer is the list [9]; for 8 and 9 it is an error. An empty group
        // has to be excluded first, as its 0 errors would equal its 0 events.
        if (!events.isEmpty() && idErrors.size() == events.size())
            m_menu->rejectCall(QStringLiteral("No event named a menu entry"));
        return idErrors;
    }

    // The menu is complete before it is shown: nothing to update.
    bool AboutToShow(int id)
    {
        if (!TrayMenu::hasEntry(id))
            m_menu->rejectCall(unknownEntry.arg(id));
        return false;
    }

    // Unlike AboutToShow(), unknown ids are reported in `idErrors` and the call itself succeeds.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        idErrors.clear();
        for (int id : ids) {
            if (!TrayMenu::hasEntry(id))
                idErrors.append(id);
        }
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const DBusMenuItemList& updated,
                                const DBusMenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Also the adaptor's parent and so its owner: the pointer stays valid as long as the adaptor
    // exists.
    TrayMenu* m_menu;
};

// The properties a dbusmenu entry has when it does not set them.
QVariantMap protocolDefaults()
{
    // The keys also serve as the list of known names: entryProperty() refuses a name that is
    // missing here, even if entryProperties() sets it.
    return {{QStringLiteral("type"), QStringLiteral("standard")},
            {QStringLiteral("label"), QString()},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("visible"), true},
            {QStringLiteral("icon-name"), QString()},
            {QStringLiteral("icon-data"), QByteArray()},
            {QStringLiteral("shortcut"), QVariant::fromValue(QList<QStringList>())},
            {QStringLiteral("toggle-type"), QString()},
            {QStringLiteral("toggle-state"), -1},
            {QStringLiteral("children-display"), QString()},
            {QStringLiteral("disposition"), QStringLiteral("normal")},
            {QStringLiteral("accessible-desc"), QString()}};
}

// Names the entry does not set are left out, not filled with defaults: asking openId for "label"
// and "enabled" picks just "label".
QVariantMap only(const QVariantMap& properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap picked;
    for (const QString& name : names) {
        if (properties.contains(name))
            picked.insert(name, properties.value(name));
    }
    return picked;
}

// The order here is the order in the menu. A new id also needs its case in entryProperties(), or
// it appears without a label, and a branch in trigger(), or a click on it does nothing.
constexpr std::array<int, 2> entries{TrayMenu::openId, TrayMenu::quitId};

} // namespace

TrayMenu::TrayMenu(QObject* parent) : QObject(parent)
{
    registerTrayDBusTypes();
    // Not a leak: the menu owns the adaptor as its child, and Qt D-Bus finds adaptors among the
    // children of an exported object.
    new DBusMenuAdaptor(this);
}

// Does nothing when TrayMenu is called directly from the program. Once an error is sent, Qt D-Bus
// ignores the slot's return value, so the adaptor's slots may return a placeholder after it.
void TrayMenu::rejectCall(const QString& message) const
{
    // The bus sets the call's context on this object, not on its adaptor.
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, message);
}

QString TrayMenu::openLabel(AppLanguage language)
{
    return language == AppLanguage::pl ? QStringLiteral("Otwórz") : QStringLiteral("Open");
}

QString TrayMenu::quitLabel(AppLanguage language)
{
    return language == AppLanguage::pl ? QStringLiteral("Zakończ") : QStringLiteral("Quit");
}

void TrayMenu::setLanguage(AppLanguage language)
{
    if (language == m_language)
        return;
    // Both members change before the signals go out, because the labels below are read through
    // m_language. The first switch from en to pl sends "Otwórz" and "Zakończ" with revision 2.
    m_language = language;
    ++m_revision;
    DBusMenuItemList updated;
    for (int id : entries)
        updated.append(
            {id, {{QStringLiteral("label"), entryProperties(id).value(QStringLiteral("label"))}}});
    Q_EMIT ItemsPropertiesUpdated(updated, {});
    Q_EMIT LayoutUpdated(m_revision, rootId);
}

bool TrayMenu::hasEntry(int id)
{
    // The root counts as an entry although `entries` lists only its children.
    return id == rootId || std::find(entries.begin(), entries.end(), id) != entries.end();
}

QVariantMap TrayMenu::entryProperties(int id, const QStringList& names) const
{
    QVariantMap properties;
    switch (id) {
    case rootId:
        properties = {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
        break;
    case openId:
        properties = {{QStringLiteral("label"), openLabel(m_language)}};
        break;
    case quitId:
        properties = {{QStringLiteral("label"), quitLabel(m_language)}};
        break;
    // An unknown id gives an empty map, just like an entry without properties, so callers that
    // must tell them apart ask hasEntry() first.
    default:
        break;
    }
    return only(properties, names);
}

std::optional<QVariant> TrayMenu::entryProperty(int id, const QString& name) const
{
    static const QVariantMap defaults = protocolDefaults();
    if (!hasEntry(id) || !defaults.contains(name))
        return std::nullopt;
    // What the entry sets wins over the default: for openId "label" gives its text and "enabled"
    // gives true.
    return entryProperties(id).value(name, defaults.value(name));
}

std::optional<DBusMenuLayoutItem> TrayMenu::layout(int parentId, int depth,
                                                   const QStringList& names) const
{
    if (!hasEntry(parentId))
        return std::nullopt;
    DBusMenuLayoutItem item{parentId, entryProperties(parentId, names), {}};
    // The tree is one level deep, so -1 and any positive depth give the same result; depth 0 gives
    // the root alone.
    if (parentId == rootId && depth != 0) {
        for (int child : entries)
            item.children.append({child, entryProperties(child, names), {}});
    }
    return item;
}

bool TrayMenu::trigger(int id, const QString& eventId)
{
    if (!hasEntry(id))
        return false;
    if (eventId != QLatin1String("clicked"))
        return true; // "opened", "closed", "hovered": nothing to do
    // A click on the root is accepted but emits nothing.
    if (id == openId)
        Q_EMIT openRequested();
    else if (id == quitId)
        Q_EMIT quitRequested();
    return true;
}

#include "TrayMenu.moc"
