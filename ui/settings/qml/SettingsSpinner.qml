import QtQuick
import Pellarin

// An indeterminate progress indicator: a dashed circle turning once every 1.2 s.
SymbolImage {
    id: spinner

    property bool animationsEnabled: true

    width: 22
    height: 22
    name: "circle-dashed"
    color: Theme.secondary

    Accessible.role: Accessible.Animation
    Accessible.name: Texts.get("Loading")

    RotationAnimation on rotation {
        running: spinner.animationsEnabled && spinner.visible
        from: 0
        to: 360
        duration: 1200
        loops: Animation.Infinite
    }
}
