import QtQuick
import QtQuick.Window

// The drop-down panel: header, status banner, memory, processes, relief, keep-awake,
// remote server, settings and footer, one under the other. On a screen too short for all of
// it the panel stops at the screen's edge and its content scrolls.
Window {
    id: panel
    objectName: "dashboard"
    width: 350
    // The most the panel may be tall where it is shown (0: no limit).
    property int heightLimit: 0
    height: heightLimit > 0 ? Math.min(scroller.contentHeight, heightLimit) : scroller.contentHeight
    // A window of its own, with a notice, on a desktop that shows no tray icons.
    property bool windowed: false
    flags: windowed ? Qt.Window : Qt.FramelessWindowHint | Qt.Tool | Qt.WindowStaysOnTopHint
    color: Theme.background
    title: "Zentrova"

    Item {
        anchors.fill: parent
        focus: true
        // Escape closes what is open over the panel, one at a time, then the panel.
        Keys.onEscapePressed: {
            if (durationMenu.visible)
                durationMenu.close()
            else if (appState.showReactorPopover)
                appState.showReactorPopover = false
            else if (appState.killConfirmation.pending)
                processCard.answer(false)
            else if (footer.alertSettingsOpen)
                footer.alertSettingsOpen = false
            else
                panel.hide()
        }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageDown)
                scroller.scrollBy(scroller.height - 40)
            else if (event.key === Qt.Key_PageUp)
                scroller.scrollBy(40 - scroller.height)
            else if (event.key === Qt.Key_Home && event.modifiers & Qt.ControlModifier)
                scroller.scrollBy(-scroller.contentHeight)
            else if (event.key === Qt.Key_End && event.modifiers & Qt.ControlModifier)
                scroller.scrollBy(scroller.contentHeight)
            else
                return
            event.accepted = true
        }

        Flickable {
            id: scroller
            objectName: "scroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: content.implicitHeight + 24
            // Everything fits on a tall enough screen: nothing moves then.
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            // The menu is placed over the content where it was opened and would be left behind.
            onContentYChanged: if (durationMenu.visible) durationMenu.close()

            function scrollBy(step) {
                contentY = Math.max(0, Math.min(contentHeight - height, contentY + step))
            }
            // Brings an item inside the content into view, with a little room around it: its
            // whole section where that fits (the header, the footer), else the item itself.
            function reveal(item) {
                let section = item
                while (section && section.parent !== content)
                    section = section.parent
                if (!section || contentHeight <= height)
                    return
                const shown = section.height + 24 <= height ? section : item
                const r = shown.mapToItem(contentItem, 0, 0, shown.width, shown.height)
                if (r.y - 12 < contentY)
                    scrollBy(r.y - 12 - contentY)
                else if (r.y + r.height + 12 > contentY + height)
                    scrollBy(r.y + r.height + 12 - contentY - height)
            }

            Column {
                id: content
                objectName: "sections"
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12

                NoTrayNotice { width: parent.width; visible: panel.windowed }
                HeaderRow { width: parent.width; z: 3 }
                StatusBanner { width: parent.width; visible: appState.statusMessage !== "" }
                MemoryCard {}
                ProcessCard { id: processCard; z: 2 }
                ReliefRow { width: parent.width }
                CoffeeCard { width: parent.width; onMenuRequested: anchor => durationMenu.openBelow(anchor) }
                ServerCard {}
                FleetStrip { width: parent.width }
                SettingsFooter { id: footer; width: parent.width }
            }
        }
        // Where the view is in the content, while part of it is out of sight.
        Rectangle {
            objectName: "scrollIndicator"
            visible: scroller.interactive
            anchors.right: parent.right
            anchors.rightMargin: 3
            width: 4
            radius: 2
            color: Theme.alpha(Theme.secondary, 0.5)
            y: scroller.visibleArea.yPosition * scroller.height
            height: scroller.visibleArea.heightRatio * scroller.height
        }
        // The keyboard focus is kept in view.
        Connections {
            target: panel
            function onActiveFocusItemChanged() {
                if (panel.activeFocusItem)
                    scroller.reveal(panel.activeFocusItem)
            }
        }

        // A click anywhere outside the open menu closes it.
        MouseArea {
            anchors.fill: parent
            visible: durationMenu.visible
            z: 99
            onClicked: durationMenu.close()
        }
        DurationMenu { id: durationMenu; z: 100 }
    }
}
