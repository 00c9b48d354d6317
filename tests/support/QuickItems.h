#pragma once

#include <QQuickItem>
#include <QString>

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

} // namespace QuickItems
