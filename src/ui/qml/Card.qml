import QtQuick

// The panel's card: padded 10, a faint fill and outline, rounded corners.
Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing
    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Theme.alpha(Theme.secondary, 0.05)
    border.width: 1
    border.color: Theme.alpha(Theme.secondary, 0.15)
    Column {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 8
    }
}
