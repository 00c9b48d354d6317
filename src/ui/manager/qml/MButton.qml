import QtQuick
import QtQuick.Controls

// A borderless button whose look is its content: focusable with Tab, pressed with Space or
// Enter, drawn with a ring while it has the keyboard focus.
AbstractButton {
    id: button
    default property alias content: row.data
    property color fill: "transparent"
    property real radius: 0
    padding: 0
    spacing: 5
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.55
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    // The row has to be named for the alias above; the content is made with the button anyway.
    contentItem: Item { // qmllint disable deferred-property-id
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: button.spacing
        }
    }
    background: Rectangle {
        radius: button.radius
        color: button.down ? Qt.darker(button.fill, 1.15) : button.fill
        border.width: button.visualFocus ? 2 : 0
        border.color: ManagerTheme.focus
    }
}
