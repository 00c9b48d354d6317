pragma Singleton
import QtQuick

// The window's colours, light or dark as the desktop prefers (`appearance`), in the same
// shades as the panel so both windows read as one program.
QtObject {
    readonly property bool dark: appearance ? appearance.dark : true
    readonly property color background: dark ? "#1e1e21" : "#f5f5f7"
    readonly property color field: dark ? "#2a2a2e" : "#ffffff"
    readonly property color primary: dark ? "#f2f2f7" : "#1d1d1f"
    readonly property color secondary: dark ? "#98989f" : "#6c6c72"
    readonly property color red: dark ? "#ff453a" : "#d70015"
    readonly property color orange: dark ? "#ff9f0a" : "#c45500"
    readonly property color green: dark ? "#30d158" : "#1b8a3e"
    readonly property color cyan: dark ? "#64d2ff" : "#0a7eb0"
    readonly property color focus: dark ? "#0a84ff" : "#0a68e0"
    readonly property string mono: "monospace"
    readonly property string sans: "sans-serif"

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function icon(name, c) { return "image://managersymbol/" + name + "/" + c.toString() }
}
