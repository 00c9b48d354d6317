import QtQuick

// Compact line and launch at login, then the language button and the version.
Column {
    spacing: 6
    topPadding: 2

    Item {
        width: parent.width
        height: compact.height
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
