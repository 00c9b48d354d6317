import QtQuick
import QtQuick.Window

// The drop-down panel: header, status banner, memory, processes, relief, keep-awake,
// remote server, settings and footer, one under the other.
Window {
    id: panel
    objectName: "dashboard"
    width: 350
    height: content.implicitHeight + 24
    // A window of its own, with a notice, on a desktop that shows no tray icons.
    property bool windowed: false
    flags: windowed ? Qt.Window : Qt.FramelessWindowHint | Qt.Tool | Qt.WindowStaysOnTopHint
    color: Theme.background
    title: "Zentrova"

    Item {
        anchors.fill: parent
        focus: true
        // Escape closes what is open over the panel, one at a time, then the panel.
        Keys.onEscapePressed: {
            if (durationMenu.visible)
                durationMenu.close()
            else if (appState.showReactorPopover)
                appState.showReactorPopover = false
            else if (appState.killConfirmation.pending)
                processCard.answer(false)
            else if (footer.alertSettingsOpen)
                footer.alertSettingsOpen = false
            else
                panel.hide()
        }

        Column {
            id: content
            objectName: "sections"
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12

            NoTrayNotice { width: parent.width; visible: panel.windowed }
            HeaderRow { width: parent.width; z: 3 }
            StatusBanner { width: parent.width; visible: appState.statusMessage !== "" }
            MemoryCard {}
            ProcessCard { id: processCard; z: 2 }
            ReliefRow { width: parent.width }
            CoffeeCard { width: parent.width; onMenuRequested: anchor => durationMenu.openBelow(anchor) }
            ServerCard {}
            FleetStrip { width: parent.width }
            SettingsFooter { id: footer; width: parent.width }
        }

        // A click anywhere outside the open menu closes it.
        MouseArea {
            anchors.fill: parent
            visible: durationMenu.visible
            z: 99
            onClicked: durationMenu.close()
        }
        DurationMenu { id: durationMenu; z: 100 }
    }
}
