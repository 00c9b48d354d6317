import QtQuick

// Shown while the panel is a window of its own: this desktop draws no tray icons, and how to
// get them on GNOME.
Rectangle {
    objectName: "noTrayNotice"
    height: visible ? column.implicitHeight + 16 : 0
    radius: 6
    color: Theme.alpha(Theme.orange, 0.12)
    border.width: 1
    border.color: Theme.alpha(Theme.orange, 0.35)
    Row {
        x: 8
        y: 8
        spacing: 8
        Symbol { name: "exclamationmark.triangle.fill"; tint: Theme.orange; size: 12 }
        Column {
            id: column
            width: parent.parent.width - 36
            spacing: 4
            PanelText {
                objectName: "noTrayTitle"
                width: parent.width
                text: appState.texts.noTrayTitle
                size: 11; font.bold: true; wrapMode: Text.Wrap
            }
            PanelText {
                objectName: "noTrayBody"
                width: parent.width
                text: appState.texts.noTrayBody
                size: 9.5; color: Theme.secondary; wrapMode: Text.Wrap
            }
            PanelText {
                objectName: "noTrayCommand"
                width: parent.width
                text: "gnome-extensions enable ubuntu-appindicators@ubuntu.com"
                size: 9; mono: true; wrapMode: Text.WrapAnywhere
            }
            PanelText {
                objectName: "noTrayExtension"
                width: parent.width
                text: appState.texts.noTrayExtension
                size: 9.5; color: Theme.secondary; wrapMode: Text.Wrap
            }
        }
    }
}
