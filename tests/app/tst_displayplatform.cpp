/*
 * Checks which Qt platform DisplayPlatform::preferred() picks for a given session environment.
 * Each row sets four variables and names the expected result, where an empty one means that no
 * platform is preferred. In these rows X11 comes first only if the desktop list has GNOME as an
 * entry, both a Wayland and an X display are named, and the user has chosen no platform.
 */
#include "linux/DisplayPlatform.h"

#include <QTest>

class TestDisplayPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void platformForTheSession_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("platform");
        // Qt reads this as a list and tries it from the left, so Wayland remains the fallback if
        // xcb cannot start.
        const QByteArray x11First("xcb;wayland");
        QTest::newRow("GNOME Wayland with Xwayland") << "GNOME"
                                                     << "wayland-0"
                                                     << ":0"
                                                     << "" << x11First;
        // XDG_CURRENT_DESKTOP is a list separated by colons; here GNOME is its second entry.
        QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME"
                                        << "wayland-0"
                                        << ":1"
                                        << "" << x11First;
        QTest::newRow("GNOME Classic") << "GNOME-Classic:GNOME"
                                       << "wayland-0"
                                       << ":0"
                                       << "" << x11First;
        QTest::newRow("no X server") << "GNOME"
                                     << "wayland-0"
                                     << ""
                                     << "" << QByteArray();
        QTest::newRow("GNOME on X11") << "GNOME"
                                      << ""
                                      << ":0"
                                      << "" << QByteArray();
        QTest::newRow("the user's choice") << "GNOME"
                                           << "wayland-0"
                                           << ":0"
                                           << "wayland" << QByteArray();
        // Other desktops keep the app on Wayland.
        QTest::newRow("Plasma Wayland") << "KDE"
                                        << "wayland-0"
                                        << ":0"
                                        << "" << QByteArray();
        // Guards against a search for part of a name: the text contains "GNOME", but no entry
        // equals it.
        QTest::newRow("a desktop named like it") << "GNOME-Flashback"
                                                 << "wayland-0"
                                                 << ":0"
                                                 << "" << QByteArray();
        QTest::newRow("no desktop named") << ""
                                          << "wayland-0"
                                          << ":0"
                                          << "" << QByteArray();
    }
    void platformForTheSession()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, wayland);
        QFETCH(QString, display);
        QFETCH(QString, chosen);
        // Starts empty, not from the system's environment, so the tester's own desktop cannot
        // affect a row. A blank column is inserted as an empty value, so the variable is set but
        // empty.
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), chosen);
        // QTEST compares with the current row's "platform" column, whose type has to match the
        // result's, QByteArray.
        QTEST(DisplayPlatform::preferred(env), "platform");
    }
};

QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"
