import QtQuick

// The notification switch of each alert kind, in a pop-over above the panel's footer.
Rectangle {
    id: popover
    objectName: "alertSettingsPopover"
    width: switches.implicitWidth + 24
    height: switches.implicitHeight + 20
    radius: 8
    color: Theme.popover
    border.color: Theme.alpha(Theme.secondary, 0.25)

    // Clicks between the switches stay here instead of reaching the cards underneath.
    MouseArea { anchors.fill: parent }

    Column {
        id: switches
        x: 12
        y: 10
        spacing: 7
        Row {
            spacing: 6
            Symbol { name: "bell"; tint: Theme.primary; size: 11; anchors.verticalCenter: parent.verticalCenter }
            PanelText { objectName: "alertSettingsTitle"; text: appState.texts.notificationsTitle; size: 11; font.bold: true }
        }
        Repeater {
            model: [
                { kind: "memory_critical", label: appState.texts.alertMemoryCritical },
                { kind: "swap_heavy", label: appState.texts.alertSwapHeavy },
                { kind: "disk_low", label: appState.texts.alertDiskLow },
                { kind: "server_down", label: appState.texts.alertServerDown }
            ]
            delegate: CheckToggle {
                required property var modelData
                objectName: "alertSwitch_" + modelData.kind
                checked: appState.alertSwitches[modelData.kind] === true
                text: modelData.label
                onToggled: appState.setAlertEnabled(modelData.kind, !checked)
            }
        }
    }
}
