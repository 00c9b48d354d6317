import QtQuick

// An icon beside a caption over a value, on a faint rounded tile.
Rectangle {
    id: tile
    property string icon
    property color iconTint: Theme.primary
    property string iconObjectName
    property string caption
    property string captionObjectName
    property string value
    property color valueColor: Theme.primary
    property string valueObjectName
    implicitHeight: row.implicitHeight + 12
    height: implicitHeight
    radius: 6
    color: Theme.alpha(Theme.secondary, 0.08)
    // Read as one figure: "SWAP MEMORY 0.25 GB".
    Accessible.role: Accessible.StaticText
    Accessible.name: caption + " " + value
    Row {
        id: row
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Symbol {
            objectName: tile.iconObjectName
            name: tile.icon; tint: tile.iconTint; size: 13
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            spacing: 1
            PanelText { Accessible.ignored: true; objectName: tile.captionObjectName; text: tile.caption; size: 8; mono: true; font.bold: true; color: Theme.secondary }
            PanelText { Accessible.ignored: true; objectName: tile.valueObjectName; text: tile.value; size: 11; mono: true; font.bold: true; color: tile.valueColor }
        }
    }
}
