import QtQuick

// Keep-awake durations with a check mark on the running one, and "Turn Off" while active.
Rectangle {
    id: menu
    objectName: "coffeeMenu"
    visible: false
    width: 215
    height: entries.implicitHeight + 8
    radius: 6
    color: Theme.popover
    border.color: Theme.alpha(Theme.secondary, 0.3)

    function openBelow(anchor) {
        entries.active = true
        const p = anchor.mapToItem(parent, anchor.width, anchor.height)
        x = Math.max(4, Math.min(p.x - width, parent.width - width - 4))
        y = Math.min(p.y + 2, parent.height - height - 4)
        visible = true
    }
    function close() { visible = false }

    component Entry: Rectangle {
        id: entry
        property string text
        property string icon
        property color textColor: Theme.primary
        signal triggered()
        width: items.width
        height: 24
        radius: 4
        color: area.containsMouse ? Theme.alpha(Theme.blue, 0.6) : "transparent"
        Row {
            x: 8
            spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: 12; height: 12
                Symbol { anchors.centerIn: parent; visible: entry.icon !== ""; name: entry.icon; tint: entry.textColor; size: 10 }
            }
            PanelText { text: entry.text; size: 11; color: entry.textColor }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: { menu.close(); entry.triggered() }
        }
    }

    // The entries are made at the first opening, then kept.
    Loader {
        id: entries
        x: 4
        y: 4
        width: menu.width - 8
        active: false
        sourceComponent: Component {
            Column {
                id: items
                width: entries.width
                Repeater {
                    model: ui.durations()
                    delegate: Entry {
                        required property string modelData
                        readonly property bool current: coffee.isActive && coffee.currentDurationName === modelData
                        objectName: "durationItem_" + modelData
                        text: ui.durationTitle(modelData, appState.language)
                        icon: current ? "checkmark" : ""
                        onTriggered: coffee.startNamed(modelData)
                    }
                }
                Rectangle {
                    visible: coffee.isActive
                    width: parent.width
                    height: 9
                    color: "transparent"
                    Rectangle { width: parent.width; height: 1; anchors.centerIn: parent; color: Theme.alpha(Theme.secondary, 0.3) }
                }
                Entry {
                    objectName: "turnOffItem"
                    visible: coffee.isActive
                    text: ui.turnOff(appState.language)
                    icon: "xmark.circle"
                    textColor: Theme.red
                    onTriggered: coffee.stop()
                }
            }
        }
    }
}
