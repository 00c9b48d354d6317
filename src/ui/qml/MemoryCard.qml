import QtQuick
import Zentrova

// RAM used of total with its bar, then the swap and disk tiles.
Card {
    objectName: "memoryCard"
    readonly property var stats: appState.stats

    Column {
        width: parent.width
        spacing: 4
        Item {
            width: parent.width
            height: Math.max(ramLabel.implicitHeight, ramFigures.implicitHeight)
            // Read as one figure: "MEMORY (RAM) 11.52 / 16 GB (72%)".
            Accessible.role: Accessible.StaticText
            Accessible.name: ramLabel.text + " " + ramFigure.text + " " + ramPercent.text
            Symbol { id: chip; name: "memorychip"; tint: Theme.primary; size: 11; anchors.verticalCenter: parent.verticalCenter }
            // The caption gives way to the figures: it is cut short, never drawn under them.
            PanelText {
                id: ramLabel
                Accessible.ignored: true
                objectName: "unifiedMemoryLabel"
                x: chip.width + 4
                width: Math.max(0, ramFigures.x - x - 6)
                anchors.verticalCenter: parent.verticalCenter
                text: appState.texts.unifiedMemory
                size: 11; font.weight: Font.DemiBold
                elide: Text.ElideRight; maximumLineCount: 1
            }
            Row {
                id: ramFigures
                objectName: "ramFigures"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                PanelText {
                    id: ramFigure
                    Accessible.ignored: true
                    objectName: "ramFigure"
                    text: ui.fixed(stats.usedRamGB, 2) + " / " + ui.integerPart(stats.totalRamGB) + " GB"
                    size: 11; mono: true; font.bold: true
                }
                PanelText {
                    id: ramPercent
                    Accessible.ignored: true
                    objectName: "ramPercent"
                    text: "(" + ui.integerPart(stats.ramPercent) + "%)"
                    size: 10; mono: true; font.weight: Font.Medium; color: Theme.secondary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Rectangle {
            objectName: "ramBar"
            width: parent.width
            height: 6
            radius: 3
            color: Theme.alpha(Theme.secondary, 0.2)
            Rectangle {
                id: fill
                objectName: "ramBarFill"
                readonly property bool warm: stats.ramPercent > 85
                width: ui.barWidth(parent.width, stats.ramPercent)
                height: 6
                radius: 3
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    // (a stop's parent is the gradient, not the bar: name the bar)
                    GradientStop { position: 0; color: fill.warm ? Theme.orange : Theme.cyan }
                    GradientStop { position: 1; color: fill.warm ? Theme.red : Theme.blue }
                }
            }
        }
        // Memory stalls of the last 10 s, only when they are large enough to be felt.
        PanelText { objectName: "memoryStallLine"; visible: text !== ""; text: appState.memoryStallText; size: 9; mono: true; color: Theme.secondary }
        // The last 15 minutes: RAM in the bar's colours, swap as a thin orange line.
        Item {
            width: parent.width
            height: 34
            MemoryHistoryChart {
                id: history
                objectName: "memoryHistoryChart"
                anchors.fill: parent
                store: appState
                swapScaleGB: Math.max(1, stats.totalSwapGB)
                coolColor: Theme.cyan
                coolEndColor: Theme.blue
                warmColor: Theme.orange
                warmEndColor: Theme.red
                swapColor: Theme.orange
                guideColor: Theme.secondary
            }
            // The sample under the pointer, on a pop-over's background above the lines.
            Rectangle {
                visible: history.hovering
                color: Theme.popover
                border.color: Theme.alpha(Theme.secondary, 0.35)
                radius: 4
                width: hoverLabel.implicitWidth + 8
                height: hoverLabel.implicitHeight + 2
                y: 1
                x: Math.max(0, Math.min(parent.width - width, history.hoverX - width / 2))
                PanelText {
                    id: hoverLabel
                    objectName: "memoryHistoryHover"
                    anchors.centerIn: parent
                    text: history.hoverText
                    size: 9; mono: true; color: Theme.primary
                }
            }
        }
    }

    Row {
        width: parent.width
        spacing: 8
        Tile {
            width: (parent.width - 8) / 2
            icon: "arrow.triangle.2.circlepath"
            iconTint: stats.usedSwapGB > 0.5 ? Theme.orange : Theme.secondary
            iconObjectName: "swapIcon"
            caption: appState.texts.swapMemory
            captionObjectName: "swapCaption"
            value: ui.fixed(stats.usedSwapGB, 2) + " GB"
            valueColor: stats.usedSwapGB > 1.0 ? Theme.red : Theme.primary
            valueObjectName: "swapValue"
        }
        Tile {
            width: (parent.width - 8) / 2
            icon: "internaldrive"
            iconTint: Theme.cyan
            caption: appState.texts.diskApfs
            captionObjectName: "diskCaption"
            value: ui.fixed(stats.freeDiskGB, 1) + " GB"
            valueObjectName: "diskValue"
        }
    }
}
