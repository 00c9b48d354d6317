/*
 * Translates the tray's structs to and from D-Bus messages. Each pair of operators writes and
 * reads the same fields in the same order inside one structure, and that order is the wire
 * signature: a field changed in one operator must change in the other. The menu layout is the
 * recursive case, its children travelling as variants. registerTrayDBusTypes has to run before any
 * of these types crosses the bus, since Qt reaches the operators through that registration.
 */
#include "DBusTypes.h"

#include <QDBusMetaType>

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& value)
{
    arg.beginStructure();
    arg << value.width << value.height << value.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& value)
{
    arg.beginStructure();
    arg >> value.width >> value.height >> value.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& value)
{
    arg.beginStructure();
    arg << value.iconName << value.pixmaps << value.title << value.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& value)
{
    arg.beginStructure();
    arg >> value.iconName >> value.pixmaps >> value.title >> value.description;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& value)
{
    arg.beginStructure();
    arg << value.id << value.properties;
    // A D-Bus signature cannot contain itself, so children are declared as variants. The element
    // type is named even for a leaf, whose empty array still needs its signature "av". A root with
    // two leaves writes its id, its properties and two variants, and marshalling each variant
    // comes back to this operator.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : value.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& value)
{
    arg.beginStructure();
    arg >> value.id >> value.properties;
    // The target may already hold children, and the loop below only appends.
    value.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant wrapped;
        arg >> wrapped;
        const QVariant inner = wrapped.variant();
        DBusMenuLayoutItem child;
        // A structure inside a variant arrives as a QDBusArgument still to be read, so this
        // recurses one level down. A variant holding something else leaves the child at its
        // defaults (id 0, no properties), and it is appended all the same.
        if (inner.canConvert<QDBusArgument>())
            inner.value<QDBusArgument>() >> child;
        value.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& value)
{
    arg.beginStructure();
    arg << value.id << value.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& value)
{
    arg.beginStructure();
    arg >> value.id >> value.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& value)
{
    arg.beginStructure();
    arg << value.id << value.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& value)
{
    arg.beginStructure();
    arg >> value.id >> value.names;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& value)
{
    arg.beginStructure();
    // `data` is a QDBusVariant, so it goes out as "v" whatever it holds; a bare QVariant is not
    // what the signature (isvu) describes.
    arg << value.id << value.eventId << value.data << value.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& value)
{
    arg.beginStructure();
    arg >> value.id >> value.eventId >> value.data >> value.timestamp;
    arg.endStructure();
    return arg;
}

void registerTrayDBusTypes()
{
    // The static's initialiser runs at the first call only, which makes later calls free of work.
    static const bool registered = [] {
        // Qt derives each signature by running operator<< on a value of the type, so the operators
        // must write their full shape even for a default-constructed one.
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<QList<int>>();
        qDBusRegisterMetaType<QList<QStringList>>();
        // Adaptors name these types by their aliases in their signatures; Qt's D-Bus layer
        // looks them up by that name and skips a method whose type it cannot find.
        qRegisterMetaType<SniPixmapList>("SniPixmapList");
        qRegisterMetaType<DBusMenuItemList>("DBusMenuItemList");
        qRegisterMetaType<DBusMenuItemKeysList>("DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("DBusMenuEventList");
        return true;
    }();
    Q_UNUSED(registered);
}
