import QtQuick

// A borderless button whose look is entirely its content. It is reached with Tab, shows the
// focus ring, and Enter, Return or Space press it; `Accessible.name` says what it does (set it
// where the content is only a symbol).
Item {
    id: button
    default property alias content: holder.data
    property alias padding: holder.padding
    property alias leftPadding: holder.leftPadding
    property alias rightPadding: holder.rightPadding
    property alias hovered: area.containsMouse
    property color fill: "transparent"
    property real radius: 0
    signal clicked()
    implicitWidth: holder.implicitWidth
    implicitHeight: holder.implicitHeight
    width: implicitWidth
    height: implicitHeight
    // A button that cannot be pressed now is drawn faint (unless it shows work under way).
    property bool busy: false
    opacity: enabled || busy ? 1 : 0.45
    activeFocusOnTab: visible && enabled

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) button.clicked()
    Keys.onReturnPressed: if (enabled) button.clicked()
    Keys.onEnterPressed: if (enabled) button.clicked()
    Keys.onSpacePressed: if (enabled) button.clicked()

    Rectangle { anchors.fill: parent; radius: button.radius; color: button.fill }
    Row {
        id: holder
        anchors.centerIn: parent
        spacing: 4
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    FocusRing {}
}
