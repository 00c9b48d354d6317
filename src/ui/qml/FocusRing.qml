import QtQuick

// The keyboard focus, drawn around `target` (its parent unless set) while the target has it:
// a 2-px ring just outside the control, following its corners. Any focusable control of the
// panel or the manager gets one by holding `FocusRing {}`; the ring takes no pointer input.
Rectangle {
    property Item target: parent
    // The target's own corner radius, when it has one.
    property real targetRadius: target && target.radius !== undefined ? target.radius : 0
    objectName: "focusRing"
    visible: target !== null && target.activeFocus
    anchors.fill: target
    anchors.margins: -3
    radius: targetRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    z: 1000
    Accessible.ignored: true
}
