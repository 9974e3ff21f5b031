import QtQuick
import Pellarin

// The drawing and the pointer of a capsule slider: the empty track, the covered part growing from
// the left, and a height 1.2 times the rest height while a drag runs. A drag is relative: the
// slider's full width crosses the whole range. Left and Right step by a twentieth of the range.
Item {
    id: track

    required property CapsuleSlider slider
    property bool animationsEnabled: true
    // The track's height at rest.
    property real restHeight: 8

    activeFocusOnTab: true

    Accessible.role: Accessible.Slider
    Accessible.name: Texts.get("Volume")
    Accessible.description: Math.round(slider.value) + ""

    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)

    function step(direction) {
        slider.beginDrag()
        slider.dragTo(direction / 20 * width, width)
        slider.endDrag()
    }

    Item {
        id: capsule
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: track.restHeight * track.slider.heightScale
        Behavior on height {
            enabled: track.animationsEnabled
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.withAlpha(Theme.primary, 0.2)
        }

        // The covered part, a capsule cut at its right end by the clip.
        Item {
            width: Math.max(0, Math.min(1, track.slider.progress)) * parent.width
            height: parent.height
            clip: true
            Rectangle {
                width: capsule.width
                height: parent.height
                radius: height / 2
                color: Theme.withAlpha(Theme.primary, track.slider.active ? 1.0 : 0.5)
            }
        }
    }

    Rectangle {
        anchors.fill: capsule
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        visible: track.activeFocus
    }

    MouseArea {
        anchors.fill: parent
        property real pressX: 0
        preventStealing: true
        onPressed: (mouse) => {
            pressX = mouse.x
            track.slider.beginDrag()
        }
        onPositionChanged: (mouse) => track.slider.dragTo(mouse.x - pressX, track.width)
        onReleased: track.slider.endDrag()
        onCanceled: track.slider.endDrag()
    }
}
