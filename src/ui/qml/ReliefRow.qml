import QtQuick

// Flush Cache and Purge VRAM & Cache, sharing the width. While either runs, both wait and the
// pressed one turns its icon into a spinner.
Row {
    id: relief
    spacing: 8
    height: flush.height
    readonly property bool busy: appState.isFlushingCache || appState.isPurgingModels

    PlainButton {
        id: flush
        objectName: "flushButton"
        Accessible.name: appState.texts.flushCache
        width: (parent.width - 8) / 2
        // 6 above and below; little at the sides, where the longer labels need the room (a
        // label that still does not fit is set a point smaller)
        padding: 6
        leftPadding: 2
        rightPadding: 2
        radius: 6
        fill: Theme.alpha(Theme.secondary, 0.12)
        enabled: !relief.busy
        busy: appState.isFlushingCache
        Item {
            width: 11.5; height: 11.5
            anchors.verticalCenter: parent.verticalCenter
            Symbol { name: "trash.fill"; tint: Theme.primary; size: 10; visible: !flush.busy; anchors.centerIn: parent }
            Spinner { objectName: "flushSpinner"; tint: Theme.primary; size: 10; visible: flush.busy; anchors.centerIn: parent }
        }
        PanelText {
            width: Math.min(implicitWidth, flush.width - 4 - 16)
            text: appState.texts.flushCache; size: 10; font.bold: true
            fontSizeMode: Text.HorizontalFit; minimumPixelSize: 9; elide: Text.ElideRight
        }
        onClicked: appState.purgeMemory()
    }
    PlainButton {
        id: purge
        objectName: "purgeButton"
        Accessible.name: appState.texts.ejectAi
        width: (parent.width - 8) / 2
        // 6 above and below; little at the sides, where the longer labels need the room (a
        // label that still does not fit is set a point smaller)
        padding: 6
        leftPadding: 2
        rightPadding: 2
        radius: 6
        fill: Theme.alpha(Theme.cyan, 0.12)
        enabled: !relief.busy
        busy: appState.isPurgingModels
        Item {
            width: 11.5; height: 11.5
            anchors.verticalCenter: parent.verticalCenter
            Symbol { name: "cpu.fill"; tint: Theme.cyan; size: 10; visible: !purge.busy; anchors.centerIn: parent }
            Spinner { objectName: "purgeSpinner"; tint: Theme.cyan; size: 10; visible: purge.busy; anchors.centerIn: parent }
        }
        PanelText {
            width: Math.min(implicitWidth, purge.width - 4 - 16)
            text: appState.texts.ejectAi; size: 10; font.bold: true; color: Theme.cyan
            fontSizeMode: Text.HorizontalFit; minimumPixelSize: 9; elide: Text.ElideRight
        }
        onClicked: appState.unloadAIModels()
    }
}
