import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The add/edit form: the paste field and authentication, or the HTTP agent; the advanced
// options; the test result; the buttons. Every field is a store property.
Rectangle {
    id: card
    signal browse()
    readonly property bool testing: appState.isTestingServer
    implicitHeight: body.implicitHeight + 28
    radius: 10
    color: ManagerTheme.alpha(ManagerTheme.secondary, 0.06)
    border.width: 1
    border.color: ManagerTheme.alpha(ManagerTheme.secondary, 0.15)

    // The field the manager asked to focus ("Add server": the address; a password that is
    // needed: the password), once the form shows it.
    function takeFocus() {
        const field = manager.pendingFocus
        if (field === "" || !card.visible)
            return
        const target = field === "password" ? passwordField : pasteField
        if (!target.visible)
            return
        target.forceActiveFocus(Qt.OtherFocusReason)
        manager.focusTaken()
    }
    Connections {
        target: manager
        function onPendingFocusChanged() { Qt.callLater(card.takeFocus) }
    }
    onVisibleChanged: Qt.callLater(card.takeFocus)
    Component.onCompleted: Qt.callLater(card.takeFocus)

    Column {
        id: body
        x: 14
        y: 14
        width: card.width - 28
        spacing: 12

        // Title row.
        Item {
            width: parent.width
            height: formTitle.implicitHeight
            MText {
                id: formTitle
                objectName: "formTitle"
                text: manager.isEditing ? appState.texts.editServerTitle : appState.texts.addServerTitle
                size: 10; mono: true; font.weight: Font.Black
                color: ManagerTheme.cyan
            }
            MText {
                objectName: "httpAgentTag"
                visible: manager.isHttp
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: manager.isPrometheus ? "PROMETHEUS" : manager.isNode ? "NODE EXPORTER" : "HTTP AGENT"
                size: 9; font.bold: true
                color: ManagerTheme.cyan
            }
        }

        // The paste field and what it recognised.
        Column {
            objectName: "pasteSection"
            visible: !manager.isHttp
            width: parent.width
            spacing: 5
            MText { text: appState.texts.magicPasteLabel; size: 11; font.weight: Font.DemiBold }
            MField {
                id: pasteField
                objectName: "pasteField"
                width: parent.width
                placeholderText: appState.texts.magicPastePlaceholder
                text: appState.inputServerQuickConnect
                onTextEdited: {
                    appState.dismissFailedTest()
                    appState.inputServerQuickConnect = text
                    appState.applyMagicPaste(text)
                }
            }
            // The hint and what the paste was read as take the same room, the hint's two
            // lines, so nothing under them moves while the address is typed or pasted.
            Item {
                objectName: "pasteFeedback"
                width: parent.width
                height: Math.max(pasteHint.implicitHeight, previewRow.implicitHeight)
            Row {
                id: previewRow
                objectName: "previewRow"
                visible: manager.previewText !== ""
                width: parent.width
                spacing: 6
                topPadding: 1
                MSymbol { name: "checkmark.circle.fill"; tint: ManagerTheme.green; size: 10; anchors.verticalCenter: parent.verticalCenter }
                MText {
                    objectName: "previewText"
                    width: parent.width - 20
                    text: manager.previewText
                    size: 10; mono: true; font.weight: Font.Medium
                    color: ManagerTheme.secondary
                    elide: Text.ElideRight
                }
            }
            MText {
                id: pasteHint
                objectName: "pasteHint"
                visible: manager.previewText === ""
                width: parent.width
                text: appState.texts.magicPasteHint
                size: 10
                color: ManagerTheme.secondary
                wrapMode: Text.Wrap
            }
            }
            // The Host names of the user's ssh configuration: one click fills the form.
            Flow {
                objectName: "configHosts"
                visible: appState.sshConfigHosts.length > 0
                width: parent.width
                spacing: 5
                Label2 {
                    text: appState.texts.sshConfigHosts
                    height: 22
                    verticalAlignment: Text.AlignVCenter
                }
                Repeater {
                    model: appState.sshConfigHosts
                    MButton {
                        id: hostChip
                        required property string modelData
                        objectName: "configHost_" + modelData
                        leftPadding: 8; rightPadding: 8; topPadding: 3; bottomPadding: 3
                        radius: 5
                        fill: appState.inputServerHost === modelData
                              ? ManagerTheme.alpha(ManagerTheme.cyan, 0.25)
                              : ManagerTheme.alpha(ManagerTheme.secondary, 0.10)
                        MText { text: hostChip.modelData; size: 10; mono: true; color: ManagerTheme.secondary }
                        onClicked: {
                            appState.dismissFailedTest()
                            appState.inputServerQuickConnect = modelData
                            appState.applyMagicPaste(modelData)
                        }
                    }
                }
            }
        }

        // Password or key.
        Column {
            objectName: "authSection"
            visible: !manager.isHttp
            width: parent.width
            spacing: 6
            Row {
                spacing: 6
                Pill { objectName: "passwordPill"; value: "password"; title: appState.texts.sshPasswordAuth; symbol: "key.fill" }
                Pill { objectName: "keyPill"; value: "key"; title: appState.texts.sshKeyAuth; symbol: "doc.text.fill" }
            }
            MField {
                id: passwordField
                objectName: "passwordField"
                visible: appState.inputServerAuthType === "password"
                width: parent.width
                echoMode: TextInput.Password
                placeholderText: appState.texts.sshPasswordPlaceholder
                text: appState.inputServerPassword
                onTextEdited: { appState.dismissFailedTest(); appState.inputServerPassword = text }
            }
            RowLayout {
                objectName: "keyRow"
                visible: appState.inputServerAuthType !== "password"
                width: parent.width
                spacing: 6
                ComboBox {
                    objectName: "keyPicker"
                    Layout.fillWidth: true
                    model: manager.keyChoices
                    currentIndex: manager.keyChoices.indexOf(appState.inputServerKeyPath)
                    font.family: ManagerTheme.mono
                    font.pixelSize: 12
                    onActivated: (index) => { appState.dismissFailedTest(); appState.inputServerKeyPath = manager.keyChoices[index] }
                }
                Button {
                    objectName: "browseButton"
                    text: appState.texts.chooseKeyFileBtn
                    onClicked: card.browse()
                }
            }
        }

        // The HTTP agent: its installer command, URL and token. A node exporter: its URL and
        // token. Through Prometheus: the Prometheus server's URL, the instance and the token.
        Column {
            objectName: "agentSection"
            visible: manager.isHttp
            width: parent.width
            spacing: 8
            MText {
                visible: !manager.isNode && !manager.isPrometheus
                width: parent.width
                text: appState.texts.httpInstructions
                size: 11
                color: ManagerTheme.secondary
                wrapMode: Text.Wrap
            }
            Rectangle {
                visible: !manager.isNode && !manager.isPrometheus
                width: parent.width
                height: commandRow.implicitHeight + 14
                radius: 6
                color: ManagerTheme.dark ? Qt.rgba(0, 0, 0, 0.25) : Qt.rgba(0, 0, 0, 0.06)
                RowLayout {
                    id: commandRow
                    anchors.fill: parent
                    anchors.margins: 7
                    spacing: 6
                    MText {
                        objectName: "installerCommand"
                        Layout.fillWidth: true
                        text: manager.installerCommand
                        size: 9.5; mono: true
                        color: ManagerTheme.cyan
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    MButton {
                        objectName: "copyButton"
                        Accessible.name: "Copy"
                        padding: 2
                        radius: 4
                        MSymbol { name: "doc.on.doc"; tint: ManagerTheme.primary; size: 11 }
                        onClicked: manager.copyInstallerCommand()
                    }
                }
            }
            MField {
                objectName: "urlField"
                width: parent.width
                size: 11
                placeholderText: manager.isPrometheus ? appState.texts.prometheusUrlPlaceholder
                               : manager.isNode ? "http://host:9100/metrics" : appState.texts.httpUrlPlaceholder
                text: appState.inputServerUrl
                onTextEdited: { appState.dismissFailedTest(); appState.inputServerUrl = text }
            }
            MField {
                objectName: "instanceField"
                visible: manager.isPrometheus
                width: parent.width
                size: 11
                placeholderText: appState.texts.prometheusInstancePlaceholder
                text: appState.inputServerHost
                onTextEdited: { appState.dismissFailedTest(); appState.inputServerHost = text }
            }
            MField {
                objectName: "tokenField"
                width: parent.width
                size: 11
                echoMode: TextInput.Password
                placeholderText: manager.isPrometheus ? appState.texts.bearerTokenPlaceholder : appState.texts.httpKeyPlaceholder
                text: appState.inputServerKey
                onTextEdited: { appState.dismissFailedTest(); appState.inputServerKey = text }
            }
        }

        // Advanced options, collapsed or expanded as the store says.
        Column {
            id: advancedGroup
            objectName: "advancedGroup"
            width: parent.width
            MButton {
                objectName: "advancedToggle"
                spacing: 5
                MSymbol {
                    name: appState.showAdvancedServerOptions ? "chevron.down" : "chevron.right"
                    tint: ManagerTheme.secondary
                    size: 8
                    anchors.verticalCenter: parent.verticalCenter
                }
                // Cut short rather than run past the card where a language's words are long.
                MText {
                    objectName: "advancedToggleText"
                    text: appState.texts.advancedOptions; size: 10.5; font.weight: Font.Medium; color: ManagerTheme.secondary
                    width: Math.min(implicitWidth, advancedGroup.width - 16)
                    elide: Text.ElideRight
                }
                onClicked: appState.showAdvancedServerOptions = !appState.showAdvancedServerOptions
            }
            Column {
                objectName: "advancedContent"
                visible: appState.showAdvancedServerOptions
                width: parent.width
                topPadding: 8
                spacing: 10
                Column {
                    width: parent.width
                    spacing: 3
                    Label2 { text: appState.texts.serverNameOptionalLabel }
                    MField {
                        objectName: "nameField"
                        width: parent.width
                        size: 11; mono: false
                        placeholderText: appState.texts.serverNameAutoHint
                        text: appState.inputServerName
                        onTextEdited: appState.inputServerName = text
                    }
                }
                Row {
                    visible: !manager.isHttp
                    width: parent.width
                    spacing: 10
                    Column {
                        width: parent.width - 75 - 10
                        spacing: 3
                        Label2 { text: appState.texts.userPlaceholder }
                        MField {
                            objectName: "userField"
                            width: parent.width
                            size: 11; mono: false
                            placeholderText: "root"
                            text: appState.inputServerUser
                            onTextEdited: { appState.dismissFailedTest(); appState.inputServerUser = text }
                        }
                    }
                    Column {
                        width: 75
                        spacing: 3
                        Label2 { text: appState.texts.portPlaceholder }
                        MField {
                            objectName: "portField"
                            width: parent.width
                            size: 11; mono: false
                            placeholderText: "22"
                            text: appState.inputServerPort
                            onTextEdited: { appState.dismissFailedTest(); appState.inputServerPort = text }
                        }
                    }
                }
                // A server read through Prometheus keeps its kind; it comes from the import.
                Column {
                    objectName: "connectionModeGroup"
                    visible: !manager.isPrometheus
                    spacing: 4
                    Label2 { text: appState.texts.connectionModeLabel }
                    Row {
                        spacing: 4
                        Segment { objectName: "sshModeButton"; title: appState.texts.quickSshMode; selected: !manager.isHttp; onClicked: manager.setHttpMode(false) }
                        Segment { objectName: "httpModeButton"; title: appState.texts.httpAgentMode; selected: manager.isHttp && !manager.isNode; onClicked: manager.setHttpMode(true) }
                        Segment { objectName: "nodeModeButton"; title: appState.texts.nodeExporterMode; selected: manager.isNode; onClicked: manager.setNodeMode() }
                    }
                }
            }
        }

        // The test's result: green with a check mark, else red with a warning; while the test
        // runs, its line is neutral (it is no failure yet).
        Rectangle {
            objectName: "messageLine"
            visible: appState.serverTestMessage !== ""
            readonly property bool success: manager.messageSuccess
            readonly property bool pending: card.testing
            width: parent.width
            height: messageText.implicitHeight + 18
            radius: 7
            color: ManagerTheme.alpha(pending ? ManagerTheme.secondary
                                      : success ? ManagerTheme.green : ManagerTheme.red, 0.12)
            MSymbol {
                id: messageSymbol
                objectName: "messageSymbol"
                x: 9
                y: 10
                visible: !parent.pending
                name: parent.success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                tint: parent.success ? ManagerTheme.green : ManagerTheme.red
                size: 12
            }
            MText {
                id: messageText
                objectName: "messageText"
                x: parent.pending ? 9 : messageSymbol.x + messageSymbol.width + 8
                y: 9
                width: parent.width - x - 9
                text: manager.messageText
                size: 11; font.weight: Font.Medium
                color: parent.success ? ManagerTheme.green : ManagerTheme.primary
                wrapMode: Text.Wrap
            }
        }

        // Buttons.
        RowLayout {
            objectName: "buttonRow"
            width: parent.width
            spacing: 10
            Button {
                objectName: "cancelButton"
                visible: manager.rows.length > 0
                text: appState.texts.cancelBtn
                onClicked: appState.cancelServerEdit()
            }
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            Button {
                objectName: "saveAnywayButton"
                visible: appState.lastTestFailed && !card.testing
                text: appState.texts.saveAnywayBtn
                onClicked: appState.saveCurrentServerIgnoringTest()
            }
            MButton {
                id: connect
                objectName: "connectButton"
                readonly property bool ready: manager.canSubmit
                enabled: ready && !card.testing
                opacity: 1
                leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                spacing: 6
                radius: 6
                fill: ready ? ManagerTheme.cyan : ManagerTheme.alpha(ManagerTheme.secondary, 0.3)
                Item {
                    width: 14; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    BusyIndicator {
                        objectName: "testSpinner"
                        visible: card.testing
                        running: card.testing
                        anchors.fill: parent
                        padding: 0
                    }
                    MSymbol {
                        visible: !card.testing
                        anchors.centerIn: parent
                        name: "bolt.horizontal.circle.fill"
                        tint: connect.ready ? "#000000" : ManagerTheme.secondary
                        size: 11
                    }
                }
                MText {
                    objectName: "connectLabel"
                    text: card.testing ? appState.texts.testingConnection : appState.texts.connectAndSaveBtn
                    size: 12; font.weight: Font.DemiBold
                    color: connect.ready ? "#000000" : ManagerTheme.secondary
                }
                onClicked: appState.connectAndSave()
            }
        }
    }

    component Pill: MButton {
        id: pill
        property string value
        property string title
        property string symbol
        readonly property bool selected: appState.inputServerAuthType === value
        leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
        radius: 6
        fill: selected ? ManagerTheme.alpha(ManagerTheme.orange, 0.22) : ManagerTheme.alpha(ManagerTheme.secondary, 0.10)
        MSymbol { name: pill.symbol; tint: pill.selected ? ManagerTheme.orange : ManagerTheme.secondary; size: 10; anchors.verticalCenter: parent.verticalCenter }
        MText {
            text: pill.title
            size: 11
            font.weight: pill.selected ? Font.DemiBold : Font.Normal
            color: pill.selected ? ManagerTheme.orange : ManagerTheme.secondary
        }
        onClicked: manager.chooseAuthType(value)
    }

    // One choice of the connection mode: filled when chosen.
    component Segment: MButton {
        id: segment
        property string title
        property bool selected
        leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
        radius: 5
        fill: selected ? ManagerTheme.alpha(ManagerTheme.cyan, 0.25) : ManagerTheme.alpha(ManagerTheme.secondary, 0.12)
        MText {
            text: segment.title
            size: 11
            font.weight: segment.selected ? Font.DemiBold : Font.Normal
            color: segment.selected ? ManagerTheme.cyan : ManagerTheme.secondary
        }
    }

    component Label2: MText {
        size: 10; font.weight: Font.DemiBold
        color: ManagerTheme.secondary
    }
}
