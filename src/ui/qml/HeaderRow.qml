import QtQuick

// Title block, the verdict badge, refresh and quit.
Item {
    objectName: "header"
    implicitHeight: row.implicitHeight + 2
    height: implicitHeight

    Row {
        id: row
        width: parent.width
        spacing: 6

        Column {
            id: titleBlock
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Row {
                spacing: 6
                Symbol { name: "bolt.shield.fill"; tint: Theme.cyan; size: 13; anchors.verticalCenter: parent.verticalCenter }
                PanelText { text: "ZENTROVA"; size: 13; mono: true; font.weight: Font.Black }
            }
            PanelText {
                objectName: "subtitle"
                text: appState.texts.fleetHudSubtitle
                size: 9; mono: true; font.weight: Font.DemiBold; color: Theme.secondary
            }
        }
        Item { width: row.width - titleBlock.width - badge.width - refresh.width - quit.width - 4 * row.spacing; height: 1 }
        VerdictBadge { id: badge; anchors.verticalCenter: parent.verticalCenter }
        PlainButton {
            id: refresh
            objectName: "refreshButton"
            Accessible.name: appState.texts.a11yRefresh
            toolTip: appState.texts.a11yRefresh
            anchors.verticalCenter: parent.verticalCenter
            Symbol { name: "arrow.clockwise"; tint: Theme.secondary; size: 11 }
            onClicked: appState.refreshLocal()
        }
        PlainButton {
            id: quit
            objectName: "quitButton"
            Accessible.name: appState.texts.a11yQuit
            toolTip: appState.texts.a11yQuit
            anchors.verticalCenter: parent.verticalCenter
            Symbol { name: "power"; tint: Theme.alpha(Theme.red, 0.8); size: 11 }
            onClicked: appState.quitApp()
        }
    }
}
