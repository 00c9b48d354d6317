import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Import from Prometheus": the server's address and token, the instances it has node metrics
// of, each with a check box, and the button that adds the ticked ones.
Rectangle {
    id: card
    implicitHeight: body.implicitHeight + 28
    radius: 10
    color: ManagerTheme.alpha(ManagerTheme.secondary, 0.06)
    border.width: 1
    border.color: ManagerTheme.alpha(ManagerTheme.secondary, 0.15)

    function list() { manager.listInstances(urlField.text, tokenField.text) }

    Column {
        id: body
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        Row {
            spacing: 6
            MSymbol { name: "server.rack"; tint: ManagerTheme.cyan; size: 12; anchors.verticalCenter: parent.verticalCenter }
            MText { objectName: "importTitle"; text: appState.texts.importFromPrometheus; size: 13; font.bold: true }
        }
        MText {
            objectName: "importHint"
            width: parent.width
            text: appState.texts.importHint
            size: 10.5
            color: ManagerTheme.secondary
            wrapMode: Text.Wrap
        }
        MField {
            id: urlField
            objectName: "importUrlField"
            width: parent.width
            size: 11
            placeholderText: appState.texts.prometheusUrlPlaceholder
            onAccepted: card.list()
        }
        MField {
            id: tokenField
            objectName: "importTokenField"
            width: parent.width
            size: 11
            echoMode: TextInput.Password
            placeholderText: appState.texts.bearerTokenPlaceholder
            onAccepted: card.list()
        }
        RowLayout {
            width: parent.width
            spacing: 10
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            BusyIndicator {
                objectName: "importSpinner"
                visible: manager.importBusy
                running: manager.importBusy
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                padding: 0
            }
            Button {
                objectName: "listInstancesButton"
                enabled: urlField.text.trim() !== "" && !manager.importBusy
                text: appState.texts.listInstancesBtn
                onClicked: card.list()
            }
        }

        MText {
            objectName: "importMessage"
            visible: text !== ""
            width: parent.width
            text: manager.importMessage
            size: 11
            color: ManagerTheme.orange
            wrapMode: Text.Wrap
        }

        Column {
            objectName: "importList"
            width: parent.width
            spacing: 2
            visible: manager.importRows.length > 0
            Repeater {
                model: manager.importRows
                delegate: Row {
                    id: line
                    required property var modelData
                    width: parent.width
                    spacing: 4
                    CheckBox {
                        id: box
                        objectName: "import_" + line.modelData.instance
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 2
                        enabled: !line.modelData.added
                        checked: line.modelData.checked
                        onToggled: manager.setImportChecked(line.modelData.instance, checked)
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: line.width - box.width - line.spacing
                        MText {
                            width: parent.width
                            text: line.modelData.nodename !== "" ? line.modelData.nodename : line.modelData.instance
                            size: 11.5; font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            color: line.modelData.added ? ManagerTheme.secondary : ManagerTheme.primary
                        }
                        MText {
                            width: parent.width
                            text: line.modelData.instance + (line.modelData.added ? "  \u2022  " + appState.texts.importAlreadyAdded : "")
                            size: 10; mono: true
                            color: ManagerTheme.secondary
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }

        RowLayout {
            width: parent.width
            spacing: 10
            Button {
                objectName: "importCancelButton"
                text: appState.texts.cancelBtn
                onClicked: manager.closeImport()
            }
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            MButton {
                id: addButton
                objectName: "addSelectedButton"
                readonly property bool ready: manager.importCheckedCount > 0
                enabled: ready
                opacity: 1
                leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                radius: 6
                fill: ready ? ManagerTheme.cyan : ManagerTheme.alpha(ManagerTheme.secondary, 0.3)
                MText {
                    text: appState.texts.addSelectedBtn + (addButton.ready ? " (" + manager.importCheckedCount + ")" : "")
                    size: 12; font.bold: true
                    color: addButton.ready ? "#000000" : ManagerTheme.secondary
                }
                onClicked: manager.addImported()
            }
        }
    }
}
