#include "StatusNotifierItem.h"

#include "TrayIconFile.h"
#include "TrayMenu.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QCoroTask>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QPointer>
#include <QtEndian>
#include <algorithm>

namespace {

// Exposes the item on D-Bus as org.kde.StatusNotifierItem; all state stays in the item.
class SniAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(SniPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(SniPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)

public:
    explicit SniAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), m_item(item)
    {
        setAutoRelaySignals(true);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("zentrova"); }
    QString title() const { return QStringLiteral("Zentrova"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString empty() const { return {}; }
    QString iconName() const { return m_item->iconFile(); }
    SniPixmapList iconPixmap() const { return m_item->iconPixmaps(); }
    SniPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return m_item->toolTip(); }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(StatusNotifierItem::menuPath); }
    QString label() const { return m_item->line(); }
    QString labelGuide() const { return m_item->labelGuide(); }
    uint orderingIndex() const { return 0; }

public Q_SLOTS:
    void Activate(int x, int y) { m_item->activate(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { m_item->activate(QPoint(x, y)); }
    // Hosts draw our exported menu themselves; where they asked for it tells where the item is.
    void ContextMenu(int x, int y) { m_item->notePosition(QPoint(x, y)); }
    void Scroll(int, const QString&) {}
    void XAyatanaSecondaryActivate(uint) { m_item->activate(QPoint()); }
    // Sent by Wayland hosts just before an activation.
    void ProvideXdgActivationToken(const QString& token) { m_item->setActivationToken(token); }

Q_SIGNALS:
    void NewIcon();
    void NewToolTip();
    void NewTitle();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* m_item;
};

SniPixmap toSniPixmap(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{argb.width(), argb.height(), {}};
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            *out++ = qToBigEndian(row[x]);
    }
    return pixmap;
}

int itemCount = 0;

const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr qint64 minuteMs = 60000;
constexpr int laterCheckMs = 10000;
// A token is meant for the activation the host sends right after it.
constexpr qint64 tokenLifetimeMs = 10000;
const char* const tokenVariable = "XDG_ACTIVATION_TOKEN";

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_menu(new TrayMenu(this)),
      m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(++itemCount))
{
    registerTrayDBusTypes();
    new SniAdaptor(this);
    connect(m_menu, &TrayMenu::openRequested, this, [this] { activate(QPoint()); });
    connect(m_menu, &TrayMenu::quitRequested, this, &StatusNotifierItem::quitRequested);

    m_watcherWatch.setConnection(m_bus);
    m_watcherWatch.addWatchedService(watcherService);
    m_watcherWatch.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    connect(&m_watcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A restarted watcher knows nothing of us: register again.
                m_retryTimer.stop();
                m_checkTimer.stop();
                m_retryDelayMs = 0;
                setRegistered(false);
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });

    m_clock.start();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &StatusNotifierItem::registerWithWatcher);
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, &StatusNotifierItem::checkStillListed);
    m_bus.connect(watcherService, watcherPath, watcherService,
                  QStringLiteral("StatusNotifierItemUnregistered"), this,
                  SLOT(onItemUnregistered(QString)));
    m_bus.connect(watcherService, watcherPath, watcherService,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_published) {
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterObject(menuPath);
        m_bus.unregisterService(m_serviceName);
    }
    if (!m_iconFile.isEmpty())
        QFile::remove(m_iconFile);
}

bool StatusNotifierItem::publish()
{
    if (!m_bus.isConnected())
        return false;
    if (!m_published) {
        if (!m_bus.registerObject(itemPath, this, QDBusConnection::ExportAdaptors))
            return false;
        if (!m_bus.registerObject(menuPath, m_menu, QDBusConnection::ExportAdaptors) ||
            !m_bus.registerService(m_serviceName)) {
            m_bus.unregisterObject(itemPath);
            m_bus.unregisterObject(menuPath);
            return false;
        }
        m_published = true;
    }
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    m_retryTimer.stop();
    m_checkTimer.stop();
    pruneTries();
    m_recentTries.push_back(m_clock.elapsed());
    auto task = [](QPointer<StatusNotifierItem> self) -> QCoro::Task<> {
        QDBusMessage call =
            QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                           QStringLiteral("RegisterStatusNotifierItem"));
        // Named by its object path, the item is known by this connection's unique name, which
        // stays ours until we quit. Hosts that follow a well-known name's owner instead can
        // read the item before it is ready and drop it.
        call << itemPath;
        const QDBusMessage reply = co_await self->m_bus.asyncCall(call, 5000);
        if (!self)
            co_return;
        const bool registered = reply.type() == QDBusMessage::ReplyMessage;
        self->setRegistered(registered);
        // A watcher can accept us and still drop us a moment later without a word.
        if (registered)
            self->m_checkTimer.start(self->m_policy.checkAfterMs);
    };
    task(this);
}

bool StatusNotifierItem::isUs(const QString& item) const
{
    // Watchers name an item by the bus name it gave, or by its connection's unique name,
    // either one possibly followed by the object path (after a slash or an at sign).
    const QString unique = m_bus.baseService();
    for (const QString& name : {m_serviceName, unique}) {
        if (!name.isEmpty() &&
            (item == name || item.startsWith(name + u'/') || item.startsWith(name + u'@')))
            return true;
    }
    return false;
}

void StatusNotifierItem::onItemUnregistered(const QString& item)
{
    if (m_published && isUs(item))
        registerAgainSoon();
}

void StatusNotifierItem::onHostRegistered()
{
    // A new host may have missed us; registering again is harmless where it did not.
    if (m_published)
        registerAgainSoon();
}

void StatusNotifierItem::registerAgainSoon()
{
    if (m_retryTimer.isActive())
        return;
    m_retryDelayMs = m_retryDelayMs == 0 ? m_policy.firstDelayMs
                                         : std::min(m_retryDelayMs * 2, m_policy.maxDelayMs);
    qint64 delay = m_retryDelayMs;
    // A watcher that drops us for good must not get a registration storm: past the minute's
    // allowance, the next try waits until the oldest one is a minute old.
    pruneTries();
    const qint64 now = m_clock.elapsed();
    if (std::ssize(m_recentTries) >= m_policy.triesPerMinute) {
        const auto oldestAllowed =
            m_recentTries.end() - std::ptrdiff_t(std::max(m_policy.triesPerMinute, 1));
        delay = std::max(delay, *oldestAllowed + minuteMs - now);
    }
    m_retryTimer.start(int(delay));
}

void StatusNotifierItem::pruneTries()
{
    const qint64 now = m_clock.elapsed();
    while (!m_recentTries.empty() && now - m_recentTries.front() >= minuteMs)
        m_recentTries.pop_front();
}

void StatusNotifierItem::checkStillListed()
{
    auto task = [](QPointer<StatusNotifierItem> self) -> QCoro::Task<> {
        QDBusMessage call = QDBusMessage::createMethodCall(
            watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << watcherService << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = co_await self->m_bus.asyncCall(call, 5000);
        if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            co_return;
        const QStringList items =
            reply.arguments().constFirst().value<QDBusVariant>().variant().toStringList();
        if (std::any_of(items.begin(), items.end(),
                        [&](const QString& item) { return self->isUs(item); })) {
            self->m_retryDelayMs = 0; // it held: a later drop starts the back-off afresh
            // Some watchers forget an item without a word long after accepting it: a look
            // now and then costs one call.
            self->m_checkTimer.start(laterCheckMs);
        } else {
            self->registerAgainSoon();
        }
    };
    task(this);
}

void StatusNotifierItem::setActivationToken(const QString& token)
{
    if (token.isEmpty())
        return;
    m_activationToken = token;
    m_tokenAge.start();
}

void StatusNotifierItem::notePosition(QPoint pos)
{
    // Hosts without a point send (0, 0).
    if (!pos.isNull())
        m_lastPosition = pos;
}

void StatusNotifierItem::activate(QPoint pos)
{
    notePosition(pos);
    // The Wayland platform takes the token from the environment when the window asks to
    // be activated; it is set only while the activation is handled, so no later window
    // and no child process sees it.
    const bool fresh = !m_activationToken.isEmpty() && m_tokenAge.isValid() &&
                       m_tokenAge.elapsed() < tokenLifetimeMs;
    const QByteArray token = fresh ? m_activationToken.toUtf8() : QByteArray();
    m_activationToken.clear();
    if (!token.isEmpty())
        qputenv(tokenVariable, token);
    Q_EMIT activated(pos);
    if (!token.isEmpty())
        qunsetenv(tokenVariable);
}

void StatusNotifierItem::setRegistered(bool registered)
{
    if (m_registered == registered)
        return;
    m_registered = registered;
    Q_EMIT registrationChanged(registered);
}

void StatusNotifierItem::setLine(const QString& line)
{
    if (line == m_line)
        return;
    m_line = line;
    Q_EMIT XAyatanaNewLabel(m_line, labelGuide());
    Q_EMIT NewToolTip();
    Q_EMIT NewTitle();
}

void StatusNotifierItem::setLanguage(AppLanguage language)
{
    m_menu->setLanguage(language);
}

QString StatusNotifierItem::labelGuide() const
{
    // Digits replaced by the widest one, so panels reserve room for any figure.
    QString guide = m_line;
    for (QChar& c : guide) {
        if (c.isDigit())
            c = u'8';
    }
    return guide;
}

void StatusNotifierItem::setIcon(const QImage& image, const QString& key)
{
    if (key == m_iconKey)
        return;
    m_iconKey = key;
    m_iconPixmaps = {toSniPixmap(image)};

    // Indicator hosts ignore the pixmap and load IconName, an image file; a new name per
    // content makes them reload it.
    const QString file = TrayIconFile::write(
        image, QStringLiteral("icon-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(key));
    if (!file.isEmpty()) {
        if (!m_iconFile.isEmpty() && m_iconFile != file)
            QFile::remove(m_iconFile);
        m_iconFile = file;
    }
    Q_EMIT NewIcon();
}

SniToolTip StatusNotifierItem::toolTip() const
{
    return SniToolTip{QString(), m_iconPixmaps, QStringLiteral("Zentrova"), m_line};
}

#include "StatusNotifierItem.moc"
