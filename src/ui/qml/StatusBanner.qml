import QtQuick

// The store's self-clearing status line.
Rectangle {
    objectName: "statusBanner"
    height: visible ? row.implicitHeight + 12 : 0
    radius: 6
    color: Theme.alpha(Theme.cyan, 0.12)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: appState.statusMessage
    Row {
        id: row
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Symbol { name: "info.circle.fill"; tint: Theme.cyan; size: 11; anchors.verticalCenter: parent.verticalCenter }
        PanelText {
            objectName: "statusText"
            width: parent.parent.width - 36
            text: appState.statusMessage
            size: 11; font.weight: Font.Medium; wrapMode: Text.Wrap
        }
    }
}
