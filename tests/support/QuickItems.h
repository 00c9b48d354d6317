#pragma once

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QTest>
#include <QWindow>

// Finding the items of a Qt Quick view by objectName, and typing into it, for tests and the
// screenshot tools.
namespace QuickItems {

// An item by objectName through the visual tree (list rows have only a visual parent).
inline QQuickItem* find(QQuickItem* from, const QString& name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = find(child, name))
            return found;
    }
    return nullptr;
}

// Every object named `name` under `from`, through the object tree and the visual tree
// (delegates have only a visual parent), each once.
inline void collect(QObject* from, const QString& name, QList<QObject*>& found)
{
    if (from->objectName() == name && !found.contains(from))
        found.append(from);
    for (QObject* child : from->children())
        collect(child, name, found);
    if (auto* item = qobject_cast<QQuickItem*>(from)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() != from)
                collect(child, name, found);
        }
    }
}

// Types `text` into the window's focused item, one key event per character (QTest has no
// keyClicks for windows).
inline void typeText(QWindow* window, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(window, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QString(c), {});
            QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QString(c), {});
        }
    }
}

} // namespace QuickItems
