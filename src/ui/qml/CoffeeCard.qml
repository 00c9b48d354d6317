import QtQuick
import Zentrova

// Keep-awake: the body toggles it without a limit, the menu picks a duration.
Rectangle {
    id: card
    objectName: "coffeeCard"
    readonly property bool active: coffee.isActive
    readonly property color accent: active ? Theme.orange : Theme.primary
    // The duration menu is drawn by the panel above every section, under this button.
    signal menuRequested(Item anchor)
    implicitHeight: row.implicitHeight + 16 + (refusal.visible ? refusal.implicitHeight + 6 : 0)
    height: implicitHeight
    radius: 8
    color: active ? Theme.alpha(Theme.orange, 0.12) : Theme.alpha(Theme.secondary, 0.05)
    border.width: 1
    border.color: active ? Theme.alpha(Theme.orange, 0.4) : Theme.alpha(Theme.secondary, 0.12)

    Row {
        id: row
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 8

        Item {
            id: body
            objectName: "coffeeBody"
            width: row.width - menuButton.width - 8
            height: bodyRow.implicitHeight
            // The body is a button too: Tab reaches it, Enter, Return or Space toggle.
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: appState.texts.coffeeTitle + ", " + subtitle.text
            Accessible.focusable: true
            Accessible.onPressAction: appState.toggleCoffee(CoffeeDurations.indefinite)
            Keys.onReturnPressed: appState.toggleCoffee(CoffeeDurations.indefinite)
            Keys.onEnterPressed: appState.toggleCoffee(CoffeeDurations.indefinite)
            Keys.onSpacePressed: appState.toggleCoffee(CoffeeDurations.indefinite)
            FocusRing { radius: 6 }
            Row {
                id: bodyRow
                spacing: 8
                Rectangle {
                    width: 24; height: 24; radius: 12
                    anchors.verticalCenter: parent.verticalCenter
                    color: card.active ? Theme.alpha(Theme.orange, 0.2) : Theme.alpha(Theme.secondary, 0.1)
                    Symbol { anchors.centerIn: parent; name: "cup.and.saucer.fill"; tint: card.accent; size: 11 }
                }
                Column {
                    spacing: 1
                    Row {
                        spacing: 5
                        PanelText { objectName: "coffeeTitle"; text: appState.texts.coffeeTitle; size: 10; font.bold: true; color: card.accent }
                        Rectangle {
                            objectName: "coffeeBadge"
                            visible: card.active
                            width: badgeText.implicitWidth + 8
                            height: badgeText.implicitHeight + 2
                            radius: height / 2
                            color: Theme.alpha(Theme.orange, 0.25)
                            anchors.verticalCenter: parent.verticalCenter
                            PanelText { id: badgeText; anchors.centerIn: parent; text: ui.durationBadge(coffee.currentDurationName); size: 8; mono: true; font.weight: Font.Black; color: Theme.orange }
                        }
                    }
                    PanelText {
                        id: subtitle
                        objectName: "coffeeSubtitle"
                        width: body.width - 32
                        elide: Text.ElideRight
                        text: {
                            coffee.remainingSeconds; coffee.isActive; coffee.batterySafetyThreshold
                            return coffee.statusSubtitle(appState.language)
                        }
                        size: 9; color: Theme.secondary
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: appState.toggleCoffee(CoffeeDurations.indefinite)
            }
        }

        PlainButton {
            id: menuButton
            objectName: "coffeeMenuButton"
            Accessible.name: appState.texts.a11yKeepAwakeMenu
            Accessible.role: Accessible.ButtonMenu
            anchors.verticalCenter: parent.verticalCenter
            padding: 4
            Symbol { name: "ellipsis.circle"; tint: card.active ? Theme.orange : Theme.secondary; size: 14 }
            onClicked: card.menuRequested(menuButton)
        }
    }

    // Why the last start was refused (no inhibitor, or the battery guard): never silent.
    PanelText {
        id: refusal
        objectName: "coffeeRefusal"
        x: 8
        y: row.y + row.implicitHeight + 6
        width: parent.width - 16
        visible: text !== ""
        wrapMode: Text.Wrap
        text: {
            coffee.inhibitorMissing; coffee.guardAlertMessage
            return coffee.refusalMessage(appState.language)
        }
        size: 9; color: Theme.red
    }
}
