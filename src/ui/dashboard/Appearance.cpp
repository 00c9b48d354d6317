/*
 * Keeps one dark flag from two sources, the portal's stated preference and the lightness of the
 * palette's window colour. The constructor starts from the palette, then subscribes to portal
 * changes and asks for the current value asynchronously. The portal's reply, its change signal and
 * palette events all end in update(), which weighs both sources and emits only when the result
 * differs.
 */
#include "Appearance.h"

#include <QCoroDBusPendingCall>
#include <QCoroTask>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in a variant, and older versions of its Read in one more.
QVariant unwrap(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

Appearance::Appearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    m_dark = paletteIsDark();
    QGuiApplication::instance()->installEventFilter(this);
    if (m_bus.isConnected()) {
        // Subscribed before the first read, so that a change made while the reply is under way is
        // not missed.
        m_bus.connect(portalService, portalPath, settingsInterface,
                      QStringLiteral("SettingChanged"), this,
                      SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        readPortal();
    }
}

std::optional<bool> Appearance::darkFromColorScheme(const QVariant& value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void Appearance::readPortal()
{
    // The lambda captures nothing and takes the pointer as a parameter, because parameters are
    // copied into the coroutine's frame and outlive the lambda. The QPointer turns null if the
    // object is destroyed during the wait.
    auto task = [](QPointer<Appearance> self) -> QCoro::Task<> {
        QDBusMessage call = QDBusMessage::createMethodCall(
            portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        call << appearanceGroup << colorSchemeKey;
        // The portal answers in milliseconds when it runs; without one the palette decides.
        const QDBusMessage reply = co_await self->m_bus.asyncCall(call, 3000);
        if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            co_return;
        self->m_portalPrefersDark = darkFromColorScheme(reply.arguments().constFirst());
        self->update();
    };
    task(this);
}

void Appearance::onSettingChanged(const QString& group, const QString& key,
                                  const QDBusVariant& value)
{
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    // A value stating no preference empties the optional, which hands the decision back to the
    // palette.
    m_portalPrefersDark = darkFromColorScheme(value.variant());
    update();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QGuiApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void Appearance::update()
{
    const bool dark = m_portalPrefersDark.value_or(paletteIsDark());
    if (dark == m_dark)
        return;
    // Stored before the signal, so handlers that read dark() get the new value.
    m_dark = dark;
    Q_EMIT darkChanged();
}
