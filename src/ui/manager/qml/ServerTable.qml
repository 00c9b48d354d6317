import QtQuick

// The servers as rows: select, name with badges, detail line, edit, delete.
Column {
    spacing: 8

    Item {
        width: parent.width
        height: Math.max(heading.implicitHeight, addButton.visible ? addButton.height : 0)
        MText {
            id: heading
            objectName: "tableHeading"
            anchors.verticalCenter: parent.verticalCenter
            text: appState.texts.serversTableTitle
            size: 10; mono: true; font.weight: Font.Black
            color: ManagerTheme.secondary
        }
        MButton {
            id: addButton
            objectName: "addServerButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !appState.isShowingAddServer
            padding: 2
            radius: 4
            MSymbol { name: "plus.circle.fill"; tint: ManagerTheme.cyan; size: 11; anchors.verticalCenter: parent.verticalCenter }
            MText { text: appState.texts.addServer; size: 11; font.weight: Font.DemiBold; color: ManagerTheme.cyan }
            onClicked: manager.startAdding()
        }
    }

    Column {
        width: parent.width
        spacing: 6
        Repeater {
            model: manager.rows
            ServerRow { row: modelData; width: parent.width }
        }
    }
}
