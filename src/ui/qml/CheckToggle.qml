import QtQuick

// A small checkbox with its label; `checked` shows, `toggled` asks. Tab reaches it; Space,
// Enter or Return ask for the change.
Item {
    id: toggle
    property bool checked
    property string text
    signal toggled()
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    width: implicitWidth
    height: implicitHeight
    activeFocusOnTab: visible && enabled

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onPressAction: toggle.toggled()
    Accessible.onToggleAction: toggle.toggled()
    Keys.onSpacePressed: toggle.toggled()
    Keys.onReturnPressed: toggle.toggled()
    Keys.onEnterPressed: toggle.toggled()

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
        PanelText { objectName: "label"; text: toggle.text; size: 10; color: Theme.secondary; Accessible.ignored: true }
    }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: toggle.toggled() }
    FocusRing { radius: 4 }
}
