import QtQuick

// A symbol icon in one colour; `size` is the font size it stands beside. An item of its own
// size, so that layouts size it too (an image's own size would be its pixel size).
Item {
    property string name
    property color tint: ManagerTheme.primary
    property real size: 11
    implicitWidth: Math.round(size * 1.2)
    implicitHeight: implicitWidth
    Image {
        anchors.fill: parent
        sourceSize: Qt.size(Math.ceil(parent.implicitWidth * 2), Math.ceil(parent.implicitHeight * 2))
        source: parent.name ? ManagerTheme.icon(parent.name, parent.tint) : ""
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
