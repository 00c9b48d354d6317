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

    // Polling the other servers on or off, and the order of the rows.
    Item {
        width: parent.width
        height: Math.max(watchAll.height, sortButton.height)
        MButton {
            id: watchAll
            objectName: "watchAllServers"
            anchors.verticalCenter: parent.verticalCenter
            checkable: true
            checked: appState.watchAllServers
            Accessible.role: Accessible.CheckBox
            Accessible.name: appState.texts.watchAllServers
            padding: 2
            radius: 4
            MSymbol {
                name: watchAll.checked ? "checkmark.circle.fill" : "circle"
                tint: watchAll.checked ? ManagerTheme.green : ManagerTheme.secondary
                size: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            MText { text: appState.texts.watchAllServers; size: 11 }
            onClicked: appState.watchAllServers = checked
        }
        MButton {
            id: sortButton
            objectName: "sortByStatus"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checkable: true
            checked: manager.sortByStatus
            Accessible.role: Accessible.CheckBox
            Accessible.name: appState.texts.sortByStatus
            padding: 2
            radius: 4
            MSymbol {
                name: sortButton.checked ? "checkmark.circle.fill" : "circle"
                tint: sortButton.checked ? ManagerTheme.cyan : ManagerTheme.secondary
                size: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            MText { text: appState.texts.sortByStatus; size: 11; color: sortButton.checked ? ManagerTheme.cyan : ManagerTheme.primary }
            onClicked: manager.sortByStatus = checked
        }
    }

    Column {
        width: parent.width
        spacing: 6
        // Counted, not the list itself: new figures update the rows in place instead of making
        // them anew (which would lose a click or the focus under way).
        Repeater {
            id: rowRepeater
            readonly property var rows: manager.rows
            model: rows.length
            ServerRow { row: rowRepeater.rows[index]; width: parent.width }
        }
    }
}
