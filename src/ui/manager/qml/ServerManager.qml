import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

// The server manager: header, the table of servers, the add/edit form when it is wanted, and
// where secrets are kept. Everything shown is the store's; the window keeps nothing itself.
ApplicationWindow {
    id: root
    objectName: "vps-manager"
    title: "Zentrova \u2014 VPS"
    width: 470
    height: 540
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: ManagerTheme.background
    readonly property bool hasServers: manager.rows.length > 0
    readonly property bool formShown: appState.isShowingAddServer || !hasServers

    // The controls draw with these, so they follow light and dark with the rest.
    palette.window: ManagerTheme.background
    palette.windowText: ManagerTheme.primary
    palette.base: ManagerTheme.field
    palette.alternateBase: ManagerTheme.background
    palette.text: ManagerTheme.primary
    palette.button: ManagerTheme.dark ? "#3a3a3f" : "#ececf0"
    palette.buttonText: ManagerTheme.primary
    palette.highlight: ManagerTheme.focus
    palette.highlightedText: "#ffffff"
    palette.placeholderText: ManagerTheme.alpha(ManagerTheme.secondary, 0.85)
    palette.light: ManagerTheme.dark ? "#4a4a50" : "#ffffff"
    palette.midlight: ManagerTheme.dark ? "#3f3f44" : "#f2f2f5"
    palette.mid: ManagerTheme.dark ? "#5a5a60" : "#b8b8be"
    palette.dark: ManagerTheme.dark ? "#141416" : "#9a9aa0"
    palette.shadow: "#000000"
    palette.toolTipBase: ManagerTheme.field
    palette.toolTipText: ManagerTheme.primary

    Shortcut {
        sequence: "Escape"
        onActivated: manager.escape()
    }

    FileDialog {
        id: keyDialog
        objectName: "keyDialog"
        title: appState.texts.chooseKeyFileBtn
        fileMode: FileDialog.OpenFile
        currentFolder: manager.sshFolder
        onAccepted: manager.keyFileChosen(selectedFile)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 14

        // Header. The subtitle runs on under the import button, so that it keeps to two lines
        // where the button is wide (Polish).
        GridLayout {
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 10
            rowSpacing: 2
            Rectangle {
                Layout.rowSpan: 2
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                radius: 8
                color: ManagerTheme.alpha(ManagerTheme.cyan, 0.15)
                MSymbol { anchors.centerIn: parent; name: "server.rack"; tint: ManagerTheme.cyan; size: 16 }
            }
            MText { objectName: "windowTitle"; Layout.fillWidth: true; text: appState.texts.vpsWindowTitle; size: 15; font.bold: true }
            MButton {
                objectName: "importButton"
                visible: !manager.importShown
                padding: 2
                radius: 4
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                MSymbol { name: "plus.circle.fill"; tint: ManagerTheme.cyan; size: 10; anchors.verticalCenter: parent.verticalCenter }
                MText { text: appState.texts.importFromPrometheus; size: 10; font.weight: Font.DemiBold; color: ManagerTheme.cyan }
                onClicked: manager.openImport()
            }
            MText {
                objectName: "windowSubtitle"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                text: appState.texts.vpsWindowSubtitle
                size: 11
                color: ManagerTheme.secondary
                wrapMode: Text.Wrap
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: ManagerTheme.alpha(ManagerTheme.secondary, 0.25) }

        ScrollView {
            id: scroll
            objectName: "managerScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            clip: true

            Column {
                // Room on the right for the scroll bar, which lies over the content.
                width: scroll.availableWidth - 12
                spacing: 14
                bottomPadding: 4

                ServerTable { objectName: "serverTable"; width: parent.width; visible: root.hasServers && !manager.importShown }
                ServerForm { objectName: "serverForm"; width: parent.width; visible: root.formShown && !manager.importShown; onBrowse: keyDialog.open() }
                PrometheusImport { objectName: "prometheusImport"; width: parent.width; visible: manager.importShown }
            }
        }

        // A deletion can be taken back for a few seconds.
        Rectangle {
            objectName: "undoBar"
            visible: manager.undoText !== ""
            Layout.fillWidth: true
            Layout.preferredHeight: undoRow.implicitHeight + 12
            radius: 6
            color: ManagerTheme.alpha(ManagerTheme.secondary, 0.12)
            RowLayout {
                id: undoRow
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 6
                spacing: 8
                MText { objectName: "undoText"; Layout.fillWidth: true; text: manager.undoText; size: 10.5; elide: Text.ElideRight }
                MButton {
                    objectName: "undoButton"
                    padding: 4
                    radius: 4
                    MSymbol { name: "arrow.uturn.backward"; tint: ManagerTheme.cyan; size: 10; anchors.verticalCenter: parent.verticalCenter }
                    MText { text: manager.undoLabel; size: 10.5; font.bold: true; color: ManagerTheme.cyan }
                    onClicked: manager.undoDelete()
                }
            }
        }

        // Where the secrets are, and a warning when they cannot be kept.
        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.topMargin: 2
            spacing: 6
            MSymbol {
                objectName: "footerSymbol"
                name: "lock.shield.fill"
                tint: manager.footerWarning ? ManagerTheme.orange : ManagerTheme.green
                size: 11
            }
            MText {
                objectName: "footerNotice"
                Layout.fillWidth: true
                text: manager.footerNotice
                size: 10
                color: manager.footerWarning ? ManagerTheme.orange : ManagerTheme.secondary
                wrapMode: Text.Wrap
            }
        }
    }
}
