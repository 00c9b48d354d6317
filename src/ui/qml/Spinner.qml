import QtQuick

// Work under way: a turning arrow in the size of the symbol it stands in for.
Symbol {
    id: spinner
    name: "arrow.clockwise"
    RotationAnimator on rotation {
        from: 0; to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.visible
    }
}
