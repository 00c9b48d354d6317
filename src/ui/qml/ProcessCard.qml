import QtQuick

// The heaviest processes, each with TERM and KILL.
Card {
    objectName: "processCard"
    spacing: 6

    Item {
        width: parent.width
        height: heading.implicitHeight
        PanelText { id: heading; objectName: "hogsHeading"; text: appState.texts.topMemoryHogs; size: 10; mono: true; font.bold: true; color: Theme.secondary }
        PanelText { objectName: "actionsHeading"; anchors.right: parent.right; text: appState.texts.actionsHeader; size: 9; mono: true; font.weight: Font.DemiBold; color: Theme.secondary }
    }

    PanelText {
        objectName: "noHogsText"
        visible: hogModel.count === 0
        topPadding: 4
        bottomPadding: 4
        text: appState.texts.noHogsFound
        size: 11; color: Theme.secondary
    }

    Repeater {
        model: hogModel
        delegate: Item {
            id: row
            objectName: "processRow_" + model.pid
            required property var model
            readonly property color severityColor: model.severity === 2 ? Theme.red : model.severity === 1 ? Theme.orange : Theme.cyan
            readonly property string tooltip: ui.hogTooltip(model.severity, model.formattedMem, appState.language)
            width: parent.width
            height: Math.max(nameBlock.implicitHeight, term.height) + 4
            // The row whose tooltip shows is lifted above the rows after it.
            z: iconHover.hovered ? 1 : 0

            Symbol {
                id: icon
                objectName: "processIcon_" + row.model.pid
                name: row.model.statusIcon
                tint: row.severityColor
                size: 13
                anchors.verticalCenter: parent.verticalCenter
                HoverHandler { id: iconHover }
            }
            Rectangle {
                objectName: "processTooltip_" + row.model.pid
                visible: iconHover.hovered
                z: 10
                x: icon.width + 4
                y: row.height // under the row, over the next one, which it covers
                width: Math.min(tipMetrics.advanceWidth + 14, row.width - x)
                height: tipText.implicitHeight + 8
                radius: 4
                color: Theme.popover
                border.color: Theme.alpha(Theme.secondary, 0.25)
                TextMetrics { id: tipMetrics; font: tipText.font; text: row.tooltip }
                PanelText { id: tipText; objectName: "tooltipText"; x: 6; y: 4; width: parent.width - 12; text: row.tooltip; size: 9.5; wrapMode: Text.Wrap }
            }
            Column {
                id: nameBlock
                x: icon.width + 8
                width: memory.x - x - 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                PanelText { width: parent.width; text: row.model.displayName; size: 11; font.weight: Font.DemiBold; elide: Text.ElideRight; maximumLineCount: 1 }
                PanelText { text: "PID " + row.model.pid; size: 9; mono: true; color: Theme.secondary }
            }
            PanelText {
                id: memory
                objectName: "processMem_" + row.model.pid
                x: term.x - width - 8
                anchors.verticalCenter: parent.verticalCenter
                text: row.model.formattedMem
                size: 11; mono: true; font.bold: true
                color: row.model.severity === 0 ? Theme.secondary : row.severityColor
            }
            PlainButton {
                id: term
                objectName: "termButton_" + row.model.pid
                x: kill.x - width - 8
                anchors.verticalCenter: parent.verticalCenter
                padding: 2
                radius: 4
                fill: Theme.alpha(Theme.secondary, 0.2)
                PanelText { leftPadding: 3; rightPadding: 3; text: appState.texts.term; size: 9; mono: true; font.bold: true }
                onClicked: appState.killHog(row.model.pid, row.model.name, false)
            }
            PlainButton {
                id: kill
                objectName: "killButton_" + row.model.pid
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                padding: 2
                radius: 4
                fill: Theme.alpha(Theme.red, 0.8)
                PanelText { leftPadding: 3; rightPadding: 3; text: appState.texts.kill; size: 9; mono: true; font.bold: true; color: "white" }
                onClicked: appState.killHog(row.model.pid, row.model.name, true)
            }
        }
    }
}
