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
            // The command breaks where a reader expects it, never inside the extension's name;
            // the button copies it whole.
            Rectangle {
                width: parent.width
                height: commandLines.implicitHeight + 8
                radius: 4
                color: Theme.alpha(Theme.primary, 0.06)
                Column {
                    id: commandLines
                    x: 6
                    y: 4
                    PanelText {
                        objectName: "noTrayCommand"
                        text: "gnome-extensions enable"
                        size: 9; mono: true
                    }
                    PanelText {
                        text: "ubuntu-appindicators@ubuntu.com"
                        size: 9; mono: true
                    }
                }
                PlainButton {
                    id: copyButton
                    objectName: "noTrayCopy"
                    property bool copied: false
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 3
                    radius: 4
                    Accessible.name: copied ? appState.texts.commandCopied : appState.texts.copyCommand
                    Symbol {
                        name: copyButton.copied ? "checkmark" : "doc.on.doc"
                        tint: copyButton.copied ? Theme.green : Theme.secondary
                        size: 10
                    }
                    onClicked: {
                        fullCommand.selectAll()
                        fullCommand.copy()
                        fullCommand.deselect()
                        copied = true
                    }
                }
                TextEdit {
                    id: fullCommand
                    visible: false
                    text: "gnome-extensions enable ubuntu-appindicators@ubuntu.com"
                }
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
