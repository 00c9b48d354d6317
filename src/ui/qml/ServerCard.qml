import QtQuick

// The remote server's card: the active server's figures, chips to switch servers, and the way
// into the server manager.
Card {
    id: card
    objectName: "serverCard"
    readonly property bool hasActive: appState.hasActiveServer
    readonly property var figures: appState.vpsFigures
    readonly property var chips: appState.serverChips
    readonly property color dotColor: !hasActive ? Theme.secondary
                                     : (appState.hasVps && figures.online) ? Theme.green : Theme.red

    // Header: status dot and title, then the spinner or the refresh button, then the manager.
    Item {
        width: parent.width
        height: manager.height
        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            Rectangle { objectName: "serverDot"; width: 7; height: 7; radius: 3.5; color: card.dotColor; anchors.verticalCenter: parent.verticalCenter }
            PanelText {
                objectName: "serverTitle"
                width: Math.min(implicitWidth, card.width - manager.width - 60)
                elide: Text.ElideRight
                text: card.hasActive ? appState.activeServer.name.toUpperCase() : appState.texts.vpsTelemetryTitle
                size: 10; mono: true; font.bold: true
            }
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Item {
                objectName: "serverSpinner"
                visible: card.hasActive && appState.isVpsLoading
                width: 12; height: 12
                anchors.verticalCenter: parent.verticalCenter
                // An arc turning round, drawn at half the frame's size.
                Canvas {
                    id: arc
                    width: 8; height: 8
                    anchors.centerIn: parent
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = Theme.secondary
                        ctx.lineWidth = 1.5
                        ctx.beginPath()
                        ctx.arc(4, 4, 3, 0, Math.PI * 1.5)
                        ctx.stroke()
                    }
                    RotationAnimator on rotation {
                        running: arc.visible
                        from: 0; to: 360; duration: 900
                        loops: Animation.Infinite
                    }
                }
            }
            PlainButton {
                objectName: "serverRefreshButton"
                Accessible.name: appState.texts.a11yRefreshServer
                visible: card.hasActive && !appState.isVpsLoading
                anchors.verticalCenter: parent.verticalCenter
                Symbol { name: "arrow.clockwise"; tint: Theme.secondary; size: 9 }
                onClicked: appState.refreshVps()
            }
            PlainButton {
                id: manager
                objectName: "configureButton"
                Accessible.name: configureLabelText.text
                padding: 2
                radius: 4
                fill: Theme.alpha(Theme.secondary, 0.12)
                Symbol { name: "slider.horizontal.3"; tint: Theme.primary; size: 9; anchors.verticalCenter: parent.verticalCenter }
                PanelText {
                    id: configureLabelText
                    objectName: "configureLabel"
                    rightPadding: 4
                    text: card.chips.length === 0 ? appState.texts.configureBtn : appState.texts.serversBtn
                    size: 9; mono: true; font.bold: true
                }
                onClicked: appState.openServerManager(card.chips.length === 0)
            }
        }
    }

    // Each body is made only while it shows.
    // No active server: what the card is for, and the way to add one.
    Loader {
        width: parent.width
        active: !card.hasActive
        visible: active
        sourceComponent: emptyBody
    }
    Component {
        id: emptyBody
        Column {
            objectName: "serverEmptyBody"
            width: parent.width
            spacing: 6
            topPadding: 6
            bottomPadding: 6
            Row {
                spacing: 6
                Symbol { name: "server.rack"; tint: Theme.cyan; size: 10; anchors.verticalCenter: parent.verticalCenter }
                PanelText { objectName: "noServerTitle"; text: appState.texts.noServerEmptyTitle; size: 10; font.weight: Font.DemiBold }
            }
            PanelText { width: parent.width; text: appState.texts.noServerEmptyDesc; size: 9; color: Theme.secondary; wrapMode: Text.Wrap }
            PlainButton {
                objectName: "addServerButton"
                Accessible.name: appState.texts.configureVpsBtn
                width: parent.width
                padding: 6
                radius: 6
                fill: Theme.alpha(Theme.cyan, 0.15)
                Symbol { name: "plus.circle.fill"; tint: Theme.cyan; size: 10; anchors.verticalCenter: parent.verticalCenter }
                PanelText { text: appState.texts.configureVpsBtn; size: 10; font.bold: true; color: Theme.cyan }
                onClicked: appState.openServerManager(true)
            }
        }
    }

    // Chips to switch servers, when there are two or more.
    Loader {
        width: parent.width
        active: card.hasActive && card.chips.length >= 2
        visible: active
        sourceComponent: chipsBody
    }
    Component {
        id: chipsBody
        Flickable {
            objectName: "serverChips"
            width: parent.width
            height: chipRow.height
            contentWidth: chipRow.width
            contentHeight: chipRow.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: chipRow
                spacing: 4
                Repeater {
                    model: card.chips
                    PlainButton {
                        objectName: "serverChip"
                        Accessible.name: modelData.name
                        Accessible.checkable: true
                        Accessible.checked: selected
                        readonly property bool selected: modelData.selected
                        readonly property string label: modelData.name
                        padding: 2
                        radius: 3
                        fill: selected ? Theme.alpha(Theme.cyan, 0.2) : Theme.alpha(Theme.secondary, 0.1)
                        PanelText {
                            leftPadding: 4; rightPadding: 4
                            text: modelData.name
                            size: 8; mono: true; font.bold: parent.parent.selected
                            color: parent.parent.selected ? Theme.cyan : Theme.secondary
                        }
                        onClicked: appState.selectServerByText(modelData.id)
                    }
                }
            }
        }
    }

    // Active server, no sample: its password is needed, or the last fetch failed and says why
    // (since when), or the first fetch is still under way.
    Loader {
        width: parent.width
        active: card.hasActive && !appState.hasVps
        visible: active
        sourceComponent: connectingBody
    }
    Component {
        id: connectingBody
        Item {
            objectName: "serverConnecting"
            readonly property bool needsPassword: appState.activeServerNeedsPassword
            readonly property bool failed: appState.vpsFailure !== ""
            width: parent.width
            height: Math.max(connecting.implicitHeight, check.height) + 12
            Symbol {
                id: warning
                visible: parent.needsPassword || parent.failed
                x: 6
                y: 6 + 1
                name: parent.needsPassword ? "key.fill" : "exclamationmark.triangle.fill"
                tint: parent.needsPassword ? Theme.orange : Theme.red
                size: 10
            }
            PanelText {
                id: connecting
                objectName: "connectingText"
                x: warning.visible ? warning.x + warning.width + 5 : 6
                width: parent.width - x - check.width - 12
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: parent.failed && !parent.needsPassword ? Text.Wrap : Text.NoWrap
                elide: Text.ElideRight
                text: parent.needsPassword ? appState.texts.passwordNeeded
                      : parent.failed ? appState.vpsFailure
                      : appState.texts.connectingTo + " " + (card.hasActive ? appState.activeServer.name : "") + "..."
                size: 10
                color: parent.needsPassword ? Theme.orange : parent.failed ? Theme.primary : Theme.secondary
                font.weight: parent.needsPassword ? Font.DemiBold : Font.Normal
            }
            PlainButton {
                id: check
                objectName: parent.needsPassword ? "passwordButton" : "checkButton"
                readonly property string label: parent.needsPassword ? appState.texts.sshPasswordAuth : appState.texts.checkBtn
                Accessible.name: parent.needsPassword ? appState.texts.passwordNeeded : appState.texts.checkBtn
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                PanelText { text: check.label; size: 9; font.bold: true; color: Theme.cyan }
                onClicked: parent.needsPassword ? appState.askForActiveServerPassword() : appState.refreshVps()
            }
        }
    }

    // The figures: four columns with equal space between them.
    Loader {
        width: parent.width
        active: card.hasActive && appState.hasVps
        visible: active
        sourceComponent: figuresBody
    }
    Component {
        id: figuresBody
        Rectangle {
            id: figuresRow
            objectName: "serverFigures"
            width: parent.width
            height: ramColumn.height + 12
            radius: 6
            color: Theme.alpha(Theme.secondary, 0.05)
            readonly property real gap: Math.max(0, (width - 12 - ramColumn.width - loadColumn.width - diskColumn.width - uptimeColumn.width) / 3)

            Figure { id: ramColumn; objectName: "figureRam"; x: 6; caption: "RAM"; value: card.figures.ram; maxWidth: figuresRow.width / 3 }
            Figure { id: loadColumn; objectName: "figureLoad"; x: ramColumn.x + ramColumn.width + figuresRow.gap; caption: "LOAD"; value: card.figures.load; maxWidth: figuresRow.width / 3 }
            Figure { id: diskColumn; objectName: "figureDisk"; x: loadColumn.x + loadColumn.width + figuresRow.gap; caption: "DISK"; value: card.figures.disk; maxWidth: figuresRow.width / 3 }
            Figure {
                id: uptimeColumn
                objectName: "figureUptime"
                x: diskColumn.x + diskColumn.width + figuresRow.gap
                caption: "UPTIME"
                value: card.figures.uptime
                maxWidth: figuresRow.width / 4
            }
        }
    }

    component Figure: Column {
        property string caption
        property string value
        property real maxWidth
        y: 6
        spacing: 2
        PanelText { text: caption; size: 8; mono: true; font.bold: true; color: Theme.secondary }
        PanelText {
            objectName: parent.objectName + "Value"
            text: value
            width: Math.min(implicitWidth, parent.maxWidth)
            elide: Text.ElideRight
            maximumLineCount: 1
            size: 10; mono: true; font.bold: true
        }
    }
}
