import QtQuick

// Compact line and launch at login, then the notification settings, the language button and
// the version.
Column {
    id: footer
    spacing: 6
    topPadding: 2
    // The notification settings hang above the footer while open; the bell opens and closes them.
    property bool alertSettingsOpen: false

    Item {
        width: parent.width
        height: compact.height
        z: 1
        Loader {
            active: footer.alertSettingsOpen
            anchors.right: parent.right
            anchors.bottom: parent.top
            anchors.bottomMargin: 6
            sourceComponent: Component { AlertSettingsPopover {} }
        }
        CheckToggle {
            id: compact
            objectName: "compactToggle"
            checked: appState.isCompact
            text: appState.texts.compactBar
            onToggled: appState.isCompact = !appState.isCompact
        }
        CheckToggle {
            objectName: "launchToggle"
            anchors.right: parent.right
            checked: appState.launchAtLogin
            text: appState.texts.launchAtLogin
            onToggled: appState.toggleLaunchAtLogin()
        }
    }

    Row {
        anchors.right: parent.right
        spacing: 8
        PlainButton {
            objectName: "alertSettingsButton"
            Accessible.name: appState.texts.notificationsTitle
            toolTip: appState.texts.notificationsTitle
            padding: 2
            radius: 4
            fill: footer.alertSettingsOpen ? Theme.alpha(Theme.blue, 0.2) : Theme.alpha(Theme.secondary, 0.12)
            Symbol { name: "bell"; tint: footer.alertSettingsOpen ? Theme.blue : Theme.secondary; size: 10; anchors.verticalCenter: parent.verticalCenter }
            onClicked: footer.alertSettingsOpen = !footer.alertSettingsOpen
        }
        PlainButton {
            objectName: "languageButton"
            Accessible.name: appState.texts.a11yLanguage
            padding: 2
            radius: 4
            fill: Theme.alpha(Theme.secondary, 0.12)
            PanelText { leftPadding: 3; text: ui.flag(appState.language); size: 11 }
            PanelText { objectName: "languageCode"; rightPadding: 3; text: ui.code(appState.language); size: 8; mono: true; font.weight: Font.Black; color: Theme.secondary; anchors.verticalCenter: parent.verticalCenter }
            onClicked: appState.toggleLanguage()
        }
        PanelText {
            objectName: "versionLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: ui.versionLabel()
            size: 9; mono: true; color: Theme.alpha(Theme.secondary, 0.5)
        }
    }
}
