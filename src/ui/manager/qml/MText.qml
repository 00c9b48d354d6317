import QtQuick

// Text in the window's type scale: `size` points, `mono` for the monospaced design.
Text {
    property real size: 11
    property bool mono: false
    font.pixelSize: Math.round(size * 1.1)
    font.family: mono ? ManagerTheme.mono : ManagerTheme.sans
    color: ManagerTheme.primary
    textFormat: Text.PlainText
}
