import QtQuick

// A symbol icon in one colour; `size` is the font size it stands beside.
Image {
    property string name
    property color tint: Theme.primary
    property real size: 11
    width: size * 1.15
    height: width
    sourceSize: Qt.size(Math.ceil(width * 2), Math.ceil(height * 2))
    source: name ? Theme.icon(name, tint) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
