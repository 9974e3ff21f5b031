import QtQuick
import Pellarin

// Laid over content that is still loading: a faint band sweeps across it, left to right, once
// every 1.5 s. Inactive it draws nothing. The band is painted in `baseColor` (the colour behind the
// content), which fades the content where it passes, without effects.
Item {
    id: root

    property bool active: false
    property color baseColor: Theme.background
    readonly property alias phase: phase

    clip: true

    ShimmerPhase {
        id: phase
        active: root.active && root.visible
    }

    Rectangle {
        visible: phase.active
        x: phase.gradientStart * root.width
        width: root.width
        height: root.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.withAlpha(root.baseColor, 0.0) }
            GradientStop { position: 0.5; color: Theme.withAlpha(root.baseColor, 0.7) }
            GradientStop { position: 1.0; color: Theme.withAlpha(root.baseColor, 0.0) }
        }
    }
}
