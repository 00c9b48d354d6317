pragma Singleton
import QtQuick

// Colours, fonts and the card look shared by the panel's sections.
QtObject {
    readonly property color background: "#1c1c1f"
    readonly property color primary: "#f2f2f7"
    readonly property color secondary: "#98989f"
    readonly property color red: "#ff453a"
    readonly property color orange: "#ff9f0a"
    readonly property color green: "#30d158"
    readonly property color cyan: "#64d2ff"
    readonly property color blue: "#0a84ff"
    readonly property string mono: "monospace"
    readonly property string sans: "sans-serif"

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // The image URL of a symbol icon in a colour.
    function icon(name, c) { return "image://symbol/" + name + "/" + c.toString() }
}
