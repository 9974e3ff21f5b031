import QtQuick
import Pellarin

// One band of the equaliser: a thumb on a track of tick lines. A tap puts the thumb there (pulled
// onto the middle near it), a drag on the thumb moves it (pulled onto the middle when it ends near
// it), Up and Down move it by a decibel. The position lives in the screen's model; this view only
// reports where it was touched.
Item {
    id: control

    required property EqualizerViewModel equalizer
    required property int band
    required property real position
    property string bandLabel
    property string gainLabel
    property bool animationsEnabled: true

    // The position drawn: it follows the model, animated unless a drag leads it.
    property real shownPosition: position
    property bool dragging: false
    property bool hovered: hover.hovered

    Behavior on shownPosition {
        enabled: control.animationsEnabled && !control.dragging
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Slider
    Accessible.name: Texts.get("equalizer_band").replace("%1", bandLabel)
    Accessible.description: gainLabel
    Accessible.onIncreaseAction: equalizer.stepBand(band, 1)
    Accessible.onDecreaseAction: equalizer.stepBand(band, -1)
    Keys.onUpPressed: equalizer.stepBand(band, 1)
    Keys.onDownPressed: equalizer.stepBand(band, -1)

    HoverHandler { id: hover }

    EqualizerTicks {
        anchors.fill: parent
        lines: control.equalizer.steps
        position: control.shownPosition
        accent: Theme.accent
        secondary: Theme.secondary
    }

    // The whole control takes taps; the faint fill only makes that visible to the pointer.
    Rectangle {
        anchors.fill: parent
        color: Theme.withAlpha(Theme.secondary, 0.01)

        MouseArea {
            anchors.fill: parent
            onClicked: mouse => control.equalizer.tapBand(control.band, mouse.y, control.height)
        }
    }

    Rectangle {
        id: thumb
        objectName: "bandThumb"
        width: control.width
        height: control.width / 2
        radius: Math.min(6, height / 2)
        x: 0
        y: control.equalizer.thumbCentre(control.shownPosition, control.height) - 0.5 - height / 2
        color: Theme.accent
        scale: control.hovered ? 1.1 : 1.0
        Behavior on scale {
            enabled: control.animationsEnabled
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        MouseArea {
            // A little more than the thumb, so a narrow one is easy to grab.
            anchors.fill: parent
            anchors.margins: -3
            preventStealing: true
            function report(mouse) {
                const inControl = mapToItem(control, mouse.x, mouse.y)
                control.equalizer.dragBand(control.band, inControl.y, control.height)
            }
            onPressed: mouse => { control.dragging = true; report(mouse) }
            onPositionChanged: mouse => report(mouse)
            onReleased: { control.dragging = false; control.equalizer.endBandDrag(control.band) }
            onCanceled: { control.dragging = false; control.equalizer.endBandDrag(control.band) }
        }
    }

    // Keyboard focus.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 4
        visible: control.activeFocus
        color: "transparent"
        border.width: 1
        border.color: Theme.accent
    }
}
