import QtQuick
import QtQuick.Controls

// One server of the table; `row` is an entry of manager.rows.
Rectangle {
    id: rowItem
    objectName: "serverRow"
    property var row
    readonly property bool active: row.active
    readonly property string serverName: row.name
    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: active ? ManagerTheme.alpha(ManagerTheme.cyan, 0.08) : ManagerTheme.alpha(ManagerTheme.secondary, 0.06)
    border.width: 1
    border.color: active ? ManagerTheme.alpha(ManagerTheme.cyan, 0.35) : ManagerTheme.alpha(ManagerTheme.secondary, 0.12)

    // Select button, the two lines, then edit and delete at the right edge.
    Item {
        id: content
        x: 10
        y: 10
        width: rowItem.width - 20
        implicitHeight: Math.max(lines.implicitHeight, selectButton.height, editButton.height)
        height: implicitHeight

        MButton {
            id: selectButton
            objectName: "selectButton"
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: rowItem.serverName
            MSymbol {
                objectName: "selectSymbol"
                name: rowItem.active ? "checkmark.circle.fill" : "circle"
                tint: rowItem.active ? ManagerTheme.green : ManagerTheme.secondary
                size: 14
            }
            onClicked: manager.selectRow(rowItem.row.id)
        }

        Column {
            id: lines
            anchors.left: selectButton.right
            anchors.leftMargin: 10
            anchors.right: editButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Row {
                id: nameLine
                width: parent.width
                spacing: 6
                // What the last poll found: answered, failed (the sentence on hover), or not
                // polled yet.
                Rectangle {
                    id: statusDot
                    objectName: "statusDot"
                    readonly property string state: rowItem.row.state || "unknown"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8; height: 8; radius: 4
                    color: state === "online" ? ManagerTheme.green
                         : state === "failing" ? ManagerTheme.red
                         : ManagerTheme.alpha(ManagerTheme.secondary, 0.5)
                    Accessible.role: Accessible.Indicator
                    Accessible.name: dotHover.tip
                    HoverHandler { id: dotHover; readonly property string tip: rowItem.row.failure || "" }
                    ToolTip.visible: dotHover.hovered && dotHover.tip !== ""
                    ToolTip.text: dotHover.tip
                    ToolTip.delay: 300
                }
                MText {
                    objectName: "rowName"
                    width: Math.min(implicitWidth, nameLine.width - statusDot.width - 6 - typeBadge.width - (activeBadge.visible ? activeBadge.width + 6 : 0)
                                                   - (passwordBadge.visible ? passwordBadge.width + 6 : 0) - 6)
                    anchors.verticalCenter: parent.verticalCenter
                    text: rowItem.row.name
                    size: 12; font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Badge {
                    id: typeBadge
                    objectName: "typeBadge"
                    text: rowItem.row.type
                    tint: rowItem.row.type === "SSH" ? ManagerTheme.orange : ManagerTheme.cyan
                    mono: true
                }
                Badge {
                    id: activeBadge
                    objectName: "activeBadge"
                    visible: rowItem.active
                    text: appState.texts.activeBadge
                    tint: ManagerTheme.green
                }
                // The password could not be read this run: a click opens the form on it.
                MButton {
                    id: passwordBadge
                    objectName: "passwordNeededBadge"
                    visible: rowItem.row.needsPassword === true
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: appState.texts.passwordNeeded + ": " + rowItem.serverName
                    leftPadding: 5; rightPadding: 5; topPadding: 1.5; bottomPadding: 1.5
                    radius: 4
                    fill: ManagerTheme.alpha(ManagerTheme.orange, 0.2)
                    spacing: 3
                    MSymbol { name: "key.fill"; tint: ManagerTheme.orange; size: 8; anchors.verticalCenter: parent.verticalCenter }
                    MText { text: appState.texts.passwordNeeded; size: 8; font.weight: Font.Black; color: ManagerTheme.orange }
                    onClicked: appState.askForPassword(rowItem.row.id)
                }
            }
            MText {
                objectName: "rowDetail"
                width: parent.width
                text: rowItem.row.detail
                size: 10; mono: true
                color: ManagerTheme.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            // The latest figures, or since when a failing server has not answered.
            MText {
                objectName: "rowFigures"
                width: parent.width
                visible: rowItem.row.state === "online" || rowItem.row.state === "failing"
                text: rowItem.row.state === "failing"
                      ? rowItem.row.lastSeen
                      : "RAM " + rowItem.row.ram + "  ·  LOAD " + rowItem.row.load + "  ·  DISK " + rowItem.row.disk
                size: 10; mono: true
                color: rowItem.row.state === "failing" ? ManagerTheme.red : ManagerTheme.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        MButton {
            id: editButton
            objectName: "editButton"
            anchors.right: deleteButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Edit " + rowItem.serverName
            padding: 5
            radius: 5
            fill: ManagerTheme.alpha(ManagerTheme.secondary, 0.10)
            MSymbol { name: "pencil"; tint: ManagerTheme.secondary; size: 11 }
            onClicked: manager.editRow(rowItem.row.id)
        }
        MButton {
            id: deleteButton
            objectName: "deleteButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Delete " + rowItem.serverName
            padding: 5
            radius: 5
            fill: ManagerTheme.alpha(ManagerTheme.red, 0.10)
            MSymbol { name: "trash"; tint: ManagerTheme.alpha(ManagerTheme.red, 0.85); size: 11 }
            onClicked: manager.deleteRow(rowItem.row.id)
        }
    }

    component Badge: Rectangle {
        property alias text: label.text
        property color tint
        property alias mono: label.mono
        anchors.verticalCenter: parent.verticalCenter
        width: label.implicitWidth + 10
        height: label.implicitHeight + 3
        radius: 4
        color: ManagerTheme.alpha(tint, 0.2)
        MText {
            id: label
            anchors.centerIn: parent
            size: 8
            font.weight: Font.Black
            color: parent.tint
        }
    }
}
