import QtQuick

// The other servers under the active server's card: a dot and a name each, failing ones first,
// on one line with "+N" for those that do not fit; a click makes that server the active one.
Item {
    id: strip
    objectName: "fleetStrip"
    readonly property var others: {
        const rest = appState.fleet.filter(s => !s.active && s.enabled)
        return rest.filter(s => s.state === "failing").concat(rest.filter(s => s.state !== "failing"))
    }
    readonly property real spacing: 4
    readonly property real maxChip: 110
    visible: appState.hasActiveServer && appState.watchAllServers && others.length > 0
    height: visible ? 18 : 0

    FontMetrics { id: metrics; font.pixelSize: Math.round(8 * 1.1); font.family: Theme.mono }

    function chipWidth(name) {
        return Math.min(strip.maxChip, 4 + 6 + 4 + Math.ceil(metrics.advanceWidth(name)) + 4)
    }
    function plusWidth(count) {
        return Math.ceil(metrics.advanceWidth("+" + count)) + 8
    }
    // How many chips fit on the line, leaving room for "+N" when some are left out.
    readonly property int fitCount: {
        let x = 0
        const n = others.length
        for (let i = 0; i < n; ++i) {
            const w = chipWidth(others[i].name)
            const rest = n - i - 1
            if (x + w + (rest > 0 ? spacing + plusWidth(rest) : 0) > width)
                return i
            x += w + spacing
        }
        return n
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: strip.spacing
        // Counted, not the list itself: a new poll result updates the chips in place instead
        // of making them anew (which would lose a click or the focus under way).
        Repeater {
            model: strip.fitCount
            PlainButton {
                objectName: "fleetChip"
                readonly property var entry: strip.others[index] ?? ({})
                readonly property string state: entry.state ?? ""
                Accessible.name: (entry.name ?? "") + (entry.failure ? ": " + entry.failure : "")
                width: strip.chipWidth(entry.name ?? "")
                padding: 2
                radius: 3
                fill: state === "failing" ? Theme.alpha(Theme.red, 0.12) : Theme.alpha(Theme.secondary, 0.1)
                Rectangle {
                    objectName: "fleetDot"
                    width: 6; height: 6; radius: 3
                    anchors.verticalCenter: parent.verticalCenter
                    color: parent.parent.state === "online" ? Theme.green
                         : parent.parent.state === "failing" ? Theme.red
                         : Theme.alpha(Theme.secondary, 0.5)
                }
                PanelText {
                    width: Math.min(implicitWidth, strip.maxChip - 14)
                    leftPadding: 2; rightPadding: 2
                    elide: Text.ElideRight
                    text: parent.parent.entry.name ?? ""
                    size: 8; mono: true
                    color: parent.parent.state === "failing" ? Theme.red : Theme.secondary
                }
                onClicked: appState.selectServerByText(entry.id)
            }
        }
        PanelText {
            objectName: "fleetMore"
            visible: strip.fitCount < strip.others.length
            anchors.verticalCenter: parent.verticalCenter
            text: "+" + (strip.others.length - strip.fitCount)
            size: 8; mono: true; font.bold: true
            color: Theme.secondary
        }
    }
}
