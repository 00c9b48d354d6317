import QtQuick

// Text in the panel's type scale: `size` points, `mono` for the monospaced design.
Text {
    property real size: 11
    property bool mono: false
    font.pixelSize: Math.round(size * 1.1)
    font.family: mono ? Theme.mono : Theme.sans
    color: Theme.primary
    textFormat: Text.PlainText
}
