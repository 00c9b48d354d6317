import QtQuick

// Keep-awake durations with a check mark on the running one, and "Turn Off" while active.
// Opened from the keyboard, the focus goes to the running duration (else the first entry);
// up and down move, Enter, Return or Space choose, Escape closes (through the panel) and the
// focus goes back to the button that opened it.
Rectangle {
    id: menu
    objectName: "coffeeMenu"
    visible: false
    property Item opener: null
    Accessible.role: Accessible.PopupMenu
    Accessible.name: appState.texts.a11yKeepAwakeMenu
    width: 215
    height: entries.implicitHeight + 8
    radius: 6
    color: Theme.popover
    border.color: Theme.alpha(Theme.secondary, 0.3)

    function openBelow(anchor) {
        entries.active = true
        opener = anchor
        const p = anchor.mapToItem(parent, anchor.width, anchor.height)
        x = Math.max(4, Math.min(p.x - width, parent.width - width - 4))
        y = Math.min(p.y + 2, parent.height - height - 4)
        visible = true
        // The keyboard follows into the menu when it was opened from the keyboard (once the
        // entries are laid out and shown).
        if (anchor.activeFocus)
            Qt.callLater(menu.focusCurrent)
    }
    function focusCurrent() {
        const list = focusable()
        const current = list.find(e => e.checked)
        if (list.length > 0)
            (current || list[0]).forceActiveFocus(Qt.TabFocusReason)
    }
    function close() {
        const back = opener
        const hadFocus = focusable().some(e => e.activeFocus)
        visible = false
        if (hadFocus && back)
            back.forceActiveFocus(Qt.TabFocusReason)
    }
    // The entries shown now, top to bottom.
    function focusable() {
        if (!entries.item)
            return []
        const found = []
        for (let i = 0; i < entries.item.children.length; ++i) {
            const c = entries.item.children[i]
            if (c.visible && c.isEntry === true)
                found.push(c)
        }
        return found
    }
    function move(from, step) {
        const list = focusable()
        const at = list.indexOf(from)
        const next = list[(at + step + list.length) % list.length]
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    component Entry: Rectangle {
        id: entry
        property string text
        property string icon
        property color textColor: Theme.primary
        property bool checked: false
        readonly property bool isEntry: true
        signal triggered()
        width: items.width
        height: 24
        radius: 4
        color: area.containsMouse || activeFocus ? Theme.alpha(Theme.blue, 0.6) : "transparent"
        Accessible.role: Accessible.MenuItem
        Accessible.name: text
        Accessible.checkable: checked
        Accessible.checked: checked
        Accessible.focusable: true
        Accessible.onPressAction: { menu.close(); entry.triggered() }
        Keys.onUpPressed: menu.move(entry, -1)
        Keys.onDownPressed: menu.move(entry, 1)
        Keys.onReturnPressed: { menu.close(); entry.triggered() }
        Keys.onEnterPressed: { menu.close(); entry.triggered() }
        Keys.onSpacePressed: { menu.close(); entry.triggered() }
        Row {
            x: 8
            spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: 12; height: 12
                Symbol { anchors.centerIn: parent; visible: entry.icon !== ""; name: entry.icon; tint: entry.textColor; size: 10 }
            }
            PanelText { text: entry.text; size: 11; color: entry.textColor; Accessible.ignored: true }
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
                        checked: current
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
