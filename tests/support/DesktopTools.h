#pragma once

// Small helpers of the end-to-end tests that drive a real desktop on a virtual X screen: run
// a command line tool there, grab part of the screen, click, compare two grabs.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace DesktopTools {

inline bool nameOwned(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// A tool's standard output, or nothing when it failed or outlived the time-out.
inline std::optional<QByteArray> run(const QProcessEnvironment& env, const QString& program,
                                     const QStringList& args, int waitMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Part of the screen as it is now (a null image when it could not be taken).
inline QImage grab(const QProcessEnvironment& env, const QRect& area, int waitMs)
{
    const std::optional<QByteArray> png =
        run(env, QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
             QStringLiteral("%1x%2+%3+%4")
                 .arg(area.width())
                 .arg(area.height())
                 .arg(area.x())
                 .arg(area.y()),
             QStringLiteral("png:-")},
            waitMs);
    QImage image;
    if (png)
        image.loadFromData(*png, "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

// The ids of the top-level windows now mapped on the screen.
inline QSet<QByteArray> visibleWindows(const QProcessEnvironment& env, int waitMs)
{
    const std::optional<QByteArray> ids = run(
        env, QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--maxdepth"),
         QStringLiteral("1"), QStringLiteral("--classname"), QString()},
        waitMs);
    QSet<QByteArray> windows;
    for (const QByteArray& id : ids.value_or(QByteArray()).split('\n')) {
        if (!id.isEmpty())
            windows.insert(id);
    }
    return windows;
}

// Where a window is on the screen, as xdotool tells (an empty rectangle when it cannot).
inline QRect windowGeometry(const QProcessEnvironment& env, const QByteArray& id, int waitMs)
{
    const std::optional<QByteArray> shell = run(
        env, QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)},
        waitMs);
    int values[4] = {0, 0, 0, 0}; // X, Y, WIDTH, HEIGHT
    for (const QByteArray& line : shell.value_or(QByteArray()).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const qsizetype slot =
            QByteArrayList{"X", "Y", "WIDTH", "HEIGHT"}.indexOf(line.left(equals));
        if (equals > 0 && slot >= 0)
            values[slot] = line.mid(equals + 1).toInt();
    }
    return {values[0], values[1], values[2], values[3]};
}

inline bool click(const QProcessEnvironment& env, QPoint at, int button, int waitMs)
{
    return run(env, QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QString::number(button)},
               waitMs)
        .has_value();
}

// Clicks an entry of an open menu (window `menu`) until what the entry does is seen (`done`).
// A host busy with other work may take a click without acting on it and leave the menu open: as
// a user would, the entry is clicked again, up to three times, each retry logged. Once the menu
// has closed, `done` has the whole `waitMs` to come.
template <typename Done>
bool chooseMenuEntry(const QProcessEnvironment& env, const QByteArray& menu, QPoint at, Done done,
                     int waitMs)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!click(env, at, 1, waitMs))
            return false;
        if (QTest::qWaitFor(done, 5000))
            return true;
        if (!visibleWindows(env, waitMs).contains(menu))
            return QTest::qWaitFor(done, waitMs);
        qWarning("click %d on the menu's entry at %d,%d was taken without effect", attempt + 1,
                 at.x(), at.y());
    }
    return false;
}

// Ends a desktop's programs in the reverse order of their start (the shell or panel first, the
// X server last): politely, then by force after 5 s.
inline void stopInReverse(std::vector<std::unique_ptr<QProcess>>& programs)
{
    for (auto it = programs.rbegin(); it != programs.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(5000)) {
            (*it)->kill();
            (*it)->waitForFinished();
        }
    }
}

// Whether the visible window named by `namePattern` has the X keyboard focus within `waitMs`
// (the desktops of these tests run no window manager: the app sets the focus itself).
inline bool hasFocus(const QProcessEnvironment& env, const QString& namePattern, int waitMs)
{
    return QTest::qWaitFor(
        [&] {
            const std::optional<QByteArray> windows =
                run(env, QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), namePattern},
                    waitMs);
            const std::optional<QByteArray> focused =
                run(env, QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, waitMs);
            return windows && focused && !focused->trimmed().isEmpty() &&
                   windows->split('\n').contains(focused->trimmed());
        },
        waitMs);
}

// Whether the panel at `panel` opened at the item at `item` in a bar whose edge towards the
// screen's middle is at y = `barEdge`: its edge at the bar within 8 px of the bar's edge (the
// top edge under a top bar, the bottom edge over a bottom bar) and its width reaching the
// item. With a `how`, says where it opened relative to the item (for the record).
inline bool panelAtItem(const char* how, QRect panel, QRect item, int barEdge, bool bottomBar)
{
    const int nearEdge = bottomBar ? panel.bottom() + 1 : panel.top();
    const bool atBar = std::abs(nearEdge - barEdge) <= 8;
    const bool reaches = panel.left() <= item.right() + 1 && panel.right() + 1 >= item.left();
    if (*how)
        qInfo("panel opened by %s at %d,%d %dx%d; the item at x %d-%d, the bar's edge at y %d: "
              "%d px from the bar, the item %s the panel's span (%d px from its left edge)",
              how, panel.x(), panel.y(), panel.width(), panel.height(), item.left(), item.right(),
              barEdge, nearEdge - barEdge, reaches ? "within" : "outside",
              item.center().x() - panel.left());
    return atBar && reaches;
}

// The smallest rectangle holding every pixel that differs between two images of one size.
inline QRect changedArea(const QImage& before, const QImage& after)
{
    if (before.size() != after.size() || before.isNull())
        return {};
    int left = before.width(), top = before.height(), right = -1, bottom = -1;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Processes of the test's own, each holding more memory than anything else on the machine: the
// panel lists exactly these as its heaviest, so its height stays the same from one opening to
// the next while the rest of the machine comes and goes.
class HeavyProcesses {
public:
    // Desktop shells and compilers stay well under this.
    static constexpr int megabytes = 1200;

    bool start(int count, int waitMs)
    {
        for (int i = 0; i < count; ++i) {
            auto& process = m_processes.emplace_back(std::make_unique<QProcess>());
            // Filled with ones, so every page is really held (zeros could stay unbacked).
            process->start(QStringLiteral("python3"),
                           {QStringLiteral("-c"), QStringLiteral("import time\n"
                                                                 "held = b'\\x01' * (%1 << 20)\n"
                                                                 "print('ready', flush=True)\n"
                                                                 "time.sleep(3600)")
                                                      .arg(megabytes)});
        }
        // They fill their memory side by side (one after the other takes long on a busy
        // machine), each within `waitMs` of its own.
        const qint64 deadline = qint64(waitMs) * count;
        QElapsedTimer waited;
        waited.start();
        for (auto& process : m_processes) {
            if (!process->canReadLine() &&
                !process->waitForReadyRead(int(std::max<qint64>(1, deadline - waited.elapsed()))))
                return false;
        }
        return true;
    }
    ~HeavyProcesses()
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace DesktopTools
