pragma Singleton
import QtQuick

// Colours, fonts and the card look shared by the panel's sections. The named colours follow
// the desktop's light or dark preference (`appearance`), each in a shade that reads well on
// that background.
QtObject {
    // (the panel owns `appearance`; it goes only after the panel itself)
    readonly property bool dark: appearance ? appearance.dark : true
    readonly property color background: dark ? "#1c1c1f" : "#f5f5f7"
    // Pop-overs, menus and tooltips: a step off the background so they stand out above it.
    readonly property color popover: dark ? "#2c2c30" : "#ffffff"
    readonly property color primary: dark ? "#f2f2f7" : "#1d1d1f"
    readonly property color secondary: dark ? "#98989f" : "#6c6c72"
    readonly property color red: dark ? "#ff453a" : "#e0301e"
    readonly property color orange: dark ? "#ff9f0a" : "#d46b00"
    readonly property color green: dark ? "#30d158" : "#1f9a45"
    readonly property color cyan: dark ? "#64d2ff" : "#0a84b8"
    readonly property color blue: dark ? "#0a84ff" : "#0a68e0"
    // The keyboard focus ring: strong enough against the background and every fill.
    readonly property color focusRing: dark ? "#4aa8ff" : "#005fcc"
    readonly property string mono: "monospace"
    readonly property string sans: "sans-serif"

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // The verdict's colour in this appearance's shade, by the verdict's icon.
    function verdictColor(status) {
        return status.icon === "flame.fill" ? red : status.icon === "bolt.fill" ? orange : green
    }
    // The image URL of a symbol icon in a colour.
    function icon(name, c) { return "image://symbol/" + name + "/" + c.toString() }
}
