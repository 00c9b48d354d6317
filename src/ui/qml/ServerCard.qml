import QtQuick

// The remote server's card. Until servers can be configured it shows its empty state.
Card {
    objectName: "serverCard"

    Item {
        width: parent.width
        height: manager.height
        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            Rectangle { objectName: "serverDot"; width: 7; height: 7; radius: 3.5; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
            PanelText { objectName: "serverTitle"; text: appState.texts.vpsTelemetryTitle; size: 10; mono: true; font.bold: true }
        }
        PlainButton {
            id: manager
            objectName: "configureButton"
            anchors.right: parent.right
            padding: 2
            radius: 4
            fill: Theme.alpha(Theme.secondary, 0.12)
            Symbol { name: "slider.horizontal.3"; tint: Theme.primary; size: 9; anchors.verticalCenter: parent.verticalCenter }
            PanelText { rightPadding: 4; text: appState.texts.configureBtn; size: 9; mono: true; font.bold: true }
            // The server manager window arrives with server support.
        }
    }

    Column {
        width: parent.width
        spacing: 6
        topPadding: 6
        bottomPadding: 6
        Row {
            spacing: 6
            Symbol { name: "server.rack"; tint: Theme.cyan; size: 10; anchors.verticalCenter: parent.verticalCenter }
            PanelText { objectName: "noServerTitle"; text: appState.texts.noServerEmptyTitle; size: 10; font.weight: Font.DemiBold }
        }
        PanelText { width: parent.width; text: appState.texts.noServerEmptyDesc; size: 9; color: Theme.secondary; wrapMode: Text.Wrap }
        PlainButton {
            objectName: "addServerButton"
            width: parent.width
            padding: 6
            radius: 6
            fill: Theme.alpha(Theme.cyan, 0.15)
            Symbol { name: "plus.circle.fill"; tint: Theme.cyan; size: 10; anchors.verticalCenter: parent.verticalCenter }
            PanelText { text: appState.texts.configureVpsBtn; size: 10; font.bold: true; color: Theme.cyan }
        }
    }
}
