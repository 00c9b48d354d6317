import QtQuick

// Flush Cache and Purge VRAM & Cache, sharing the width.
Row {
    spacing: 8
    height: flush.height

    PlainButton {
        id: flush
        objectName: "flushButton"
        width: (parent.width - 8) / 2
        padding: 6
        radius: 6
        fill: Theme.alpha(Theme.secondary, 0.12)
        Symbol { name: "trash.fill"; tint: Theme.primary; size: 10; anchors.verticalCenter: parent.verticalCenter }
        PanelText { text: appState.texts.flushCache; size: 10; font.bold: true }
        onClicked: appState.purgeMemory()
    }
    PlainButton {
        objectName: "purgeButton"
        width: (parent.width - 8) / 2
        padding: 6
        radius: 6
        fill: Theme.alpha(Theme.cyan, 0.12)
        Symbol { name: "cpu.fill"; tint: Theme.cyan; size: 10; anchors.verticalCenter: parent.verticalCenter }
        PanelText { text: appState.texts.ejectAi; size: 10; font.bold: true; color: Theme.cyan }
        onClicked: appState.unloadAIModels()
    }
}
