import QtQuick

// A small checkbox with its label; `checked` shows, `toggled` asks.
Item {
    id: toggle
    property bool checked
    property string text
    signal toggled()
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    width: implicitWidth
    height: implicitHeight
    Row {
        id: row
        spacing: 5
        Rectangle {
            objectName: "box"
            width: 12; height: 12; radius: 3
            anchors.verticalCenter: parent.verticalCenter
            color: toggle.checked ? Theme.blue : "transparent"
            border.width: 1
            border.color: toggle.checked ? Theme.blue : Theme.secondary
            Symbol { anchors.centerIn: parent; visible: toggle.checked; name: "checkmark"; tint: "white"; size: 8 }
        }
        PanelText { objectName: "label"; text: toggle.text; size: 10; color: Theme.secondary }
    }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: toggle.toggled() }
}
