import QtQuick

// The verdict as a capsule; hovering or a tap shows the advice pop-over, and so do Enter,
// Return or Space while it has the keyboard focus (Escape closes it, through the panel).
Rectangle {
    id: badge
    objectName: "verdictBadge"
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: appState.texts.a11yVerdict + ": " + status.label
    Accessible.description: appState.reactorAdvice.title
    Accessible.focusable: true
    Accessible.onPressAction: appState.showReactorPopover = !appState.showReactorPopover
    Keys.onReturnPressed: appState.showReactorPopover = !appState.showReactorPopover
    Keys.onEnterPressed: appState.showReactorPopover = !appState.showReactorPopover
    Keys.onSpacePressed: appState.showReactorPopover = !appState.showReactorPopover
    FocusRing {}
    readonly property var status: appState.reactorStatus
    readonly property color tint: Theme.verdictColor(status)
    implicitWidth: content.implicitWidth + 12
    implicitHeight: content.implicitHeight + 6
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Theme.alpha(tint, 0.15)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        Symbol { name: badge.status.icon; tint: badge.tint; size: 10; anchors.verticalCenter: parent.verticalCenter }
        PanelText {
            objectName: "badgeLabel"
            text: badge.status.label
            size: 9; mono: true; font.weight: Font.Black; color: badge.tint
        }
    }

    MouseArea {
        objectName: "badgeArea"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: appState.showReactorPopover = true
        onExited: appState.showReactorPopover = false
        onClicked: appState.showReactorPopover = !appState.showReactorPopover
    }

    // The advice pop-over, hanging from the badge's bottom edge: made while it is shown.
    Loader {
        active: appState.showReactorPopover
        sourceComponent: Component {
            Rectangle {
                id: popover
                objectName: "verdictPopover"
                x: badge.width - width
                y: badge.height + 6
                width: 250
                height: advice.implicitHeight + 24
                radius: 8
                color: Theme.popover
                border.color: Theme.alpha(Theme.secondary, 0.25)

                Column {
                    id: advice
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6
                    Row {
                        spacing: 6
                        Symbol { name: badge.status.icon; tint: badge.tint; size: 12 }
                        PanelText { objectName: "adviceTitle"; text: appState.reactorAdvice.title; size: 11; font.bold: true }
                    }
                    PanelText {
                        objectName: "adviceFigures"
                        text: ui.verdictFigures(appState.stats.ramPercent, appState.stats.usedSwapGB)
                        size: 9.5; mono: true; font.weight: Font.DemiBold; color: badge.tint
                    }
                    PanelText {
                        objectName: "adviceBody"
                        width: parent.width
                        text: appState.reactorAdvice.body
                        size: 10.5; color: Theme.secondary; wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
