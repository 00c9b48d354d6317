import QtQuick
import QtQuick.Window

// The drop-down panel: header, status banner, memory, processes, relief, keep-awake,
// remote server, settings and footer, one under the other.
Window {
    id: panel
    objectName: "dashboard"
    width: 350
    height: content.implicitHeight + 24
    flags: Qt.FramelessWindowHint | Qt.Tool | Qt.WindowStaysOnTopHint
    color: Theme.background
    title: "Zentrova"

    Item {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: panel.hide()

        Column {
            id: content
            objectName: "sections"
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12

            HeaderRow { width: parent.width }
            StatusBanner { width: parent.width; visible: appState.statusMessage !== "" }
            MemoryCard {}
            ProcessCard {}
            ReliefRow { width: parent.width }
            CoffeeCard { width: parent.width }
            ServerCard {}
            SettingsFooter { width: parent.width }
        }
    }
}
