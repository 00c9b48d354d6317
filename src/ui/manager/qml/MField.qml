import QtQuick
import QtQuick.Controls

// A text field with a rounded border, in the window's type scale. Enter submits the form.
TextField {
    property real size: 12
    property bool mono: true
    font.pixelSize: Math.round(size * 1.1)
    font.family: mono ? ManagerTheme.mono : ManagerTheme.sans
    selectByMouse: true
    onAccepted: manager.submit()
}
