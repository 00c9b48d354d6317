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
        onClicked: { button.tipShown = false; button.clicked() }
        onContainsMouseChanged: button.tipShown = false
    }

    // What the button does, shown under it once the pointer rests on it; its right edge is the
    // button's, so a button at the panel's right edge keeps it inside the panel.
    property string toolTip: ""
    property bool tipShown: false
    Timer {
        interval: 600
        running: area.containsMouse && button.toolTip !== "" && !button.tipShown
        onTriggered: button.tipShown = true
    }
    Rectangle {
        objectName: "toolTip"
        visible: button.tipShown && area.containsMouse
        z: 10
        x: button.width - width
        y: button.height + 4
        width: tipText.implicitWidth + 12
        height: tipText.implicitHeight + 8
        radius: 4
        color: Theme.popover
        border.color: Theme.alpha(Theme.secondary, 0.25)
        PanelText { id: tipText; x: 6; y: 4; text: button.toolTip; size: 9.5 }
    }
    FocusRing {}
}
