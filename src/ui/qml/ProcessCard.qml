import QtQuick
import QtQuick.Window

// The heaviest processes, each with TERM and KILL. While the pointer is over the rows, a row
// has the keyboard focus or a second question waits, the rows hold still (HogListModel's
// `frozen`). Arrow keys move between the rows' buttons: up and down keep the column.
Card {
    id: card
    objectName: "processCard"
    spacing: 6
    readonly property var confirmation: appState.killConfirmation
    // The row button that asked the question: the keyboard focus goes back to it after.
    property Item askedFrom: null
    // Whether the keyboard focus is on one of the rows.
    readonly property bool focusInRows: {
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item === rows)
                return true
        }
        return false
    }

    Binding {
        target: hogModel
        property: "frozen"
        value: card.Window.window !== null && card.Window.window.visible
               && (rowsHover.hovered || card.focusInRows || card.confirmation.pending)
    }

    function answer(yes) {
        const back = askedFrom
        if (yes)
            appState.confirmKill()
        else
            appState.cancelKill()
        if (back)
            back.forceActiveFocus(Qt.TabFocusReason)
    }

    // The button in `column` ("term" or "kill") of the row at `index`, kept inside the list.
    function focusRow(index, column) {
        const row = rowRepeater.itemAt(Math.max(0, Math.min(rowRepeater.count - 1, index)))
        if (row)
            row.focusButton(column)
    }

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

    Column {
        id: rows
        objectName: "processRows"
        width: parent.width
        z: 1 // a row's tooltip covers what follows
        HoverHandler { id: rowsHover }

    Repeater {
        id: rowRepeater
        model: hogModel
        delegate: Item {
            id: row
            objectName: "processRow_" + model.pid
            required property var model
            required property int index
            function focusButton(column) {
                (column === "kill" ? kill : term).forceActiveFocus(Qt.TabFocusReason)
            }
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
                // "firefox, 1.2 GB, TERM" (a reader adds "button")
                Accessible.name: row.model.displayName + ", " + row.model.formattedMem + ", " + appState.texts.term
                KeyNavigation.right: kill
                Keys.onUpPressed: card.focusRow(row.index - 1, "term")
                Keys.onDownPressed: card.focusRow(row.index + 1, "term")
                PanelText { leftPadding: 3; rightPadding: 3; text: appState.texts.term; size: 9; mono: true; font.bold: true }
                onClicked: { card.askedFrom = term; appState.killHog(row.model.pid, row.model.name, false) }
            }
            PlainButton {
                id: kill
                objectName: "killButton_" + row.model.pid
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                padding: 2
                radius: 4
                fill: Theme.alpha(Theme.red, 0.8)
                Accessible.name: row.model.displayName + ", " + row.model.formattedMem + ", " + appState.texts.kill
                KeyNavigation.left: term
                Keys.onUpPressed: card.focusRow(row.index - 1, "kill")
                Keys.onDownPressed: card.focusRow(row.index + 1, "kill")
                PanelText { leftPadding: 3; rightPadding: 3; text: appState.texts.kill; size: 9; mono: true; font.bold: true; color: "white" }
                onClicked: { card.askedFrom = kill; appState.killHog(row.model.pid, row.model.name, true) }
            }
        }
    }
    }

    // The second question before ending a process the session stands on. The keyboard focus
    // goes to "Cancel", so Enter never ends the session by accident; Escape cancels too.
    Loader {
        width: parent.width
        active: card.confirmation.pending
        visible: active
        sourceComponent: Component {
            Rectangle {
                objectName: "killConfirmation"
                width: parent ? parent.width : 0
                height: ask.height + 12
                radius: 6
                color: Theme.alpha(Theme.red, 0.12)
                border.width: 1
                border.color: Theme.alpha(Theme.red, 0.45)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: card.confirmation.question
                Column {
                    id: ask
                    x: 8
                    y: 6
                    width: parent.width - 16
                    spacing: 6
                    PanelText {
                        objectName: "killQuestion"
                        width: parent.width
                        text: card.confirmation.question
                        size: 10.5; font.weight: Font.DemiBold; wrapMode: Text.Wrap
                        Accessible.ignored: true
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        PlainButton {
                            id: cancel
                            objectName: "cancelKillButton"
                            padding: 3
                            radius: 4
                            fill: Theme.alpha(Theme.secondary, 0.2)
                            Accessible.name: appState.texts.cancelBtn
                            KeyNavigation.right: confirm
                            PanelText { leftPadding: 4; rightPadding: 4; text: appState.texts.cancelBtn; size: 10; font.bold: true }
                            onClicked: card.answer(false)
                        }
                        PlainButton {
                            id: confirm
                            objectName: "confirmKillButton"
                            padding: 3
                            radius: 4
                            fill: Theme.red
                            Accessible.name: card.confirmation.question
                            KeyNavigation.left: cancel
                            PanelText {
                                leftPadding: 4; rightPadding: 4
                                text: card.confirmation.force ? appState.texts.kill : appState.texts.term
                                size: 10; mono: true; font.bold: true; color: "white"
                            }
                            onClicked: card.answer(true)
                        }
                    }
                }
                Component.onCompleted: cancel.forceActiveFocus(Qt.TabFocusReason)
            }
        }
    }
}
