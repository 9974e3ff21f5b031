import QtQuick
import QtQuick.Controls
import Pellarin

// One wheel of the timer's picker: two-digit numbers, the current one in the middle. With the
// keyboard focus, Up and Down turn it; the mouse wheel turns it a number a notch (a touchpad's
// small turns add up to notches).
Tumbler {
    id: wheel

    property string accessibleName

    implicitWidth: 56
    implicitHeight: 120
    visibleItemCount: 3
    wrap: true
    activeFocusOnTab: true

    Accessible.role: Accessible.SpinBox
    Accessible.name: accessibleName
    Accessible.description: String(currentIndex).padStart(2, "0")

    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)

    // Turning the wheel away from the listener shows the earlier numbers, as dragging down does.
    function step(numbers) {
        if (count > 0)
            currentIndex = ((currentIndex + numbers) % count + count) % count
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        property real pendingDelta: 0
        onWheel: event => {
            pendingDelta += event.angleDelta.y !== 0 ? event.angleDelta.y : -event.angleDelta.x
            const notches = pendingDelta > 0 ? Math.floor(pendingDelta / 120) : Math.ceil(pendingDelta / 120)
            pendingDelta -= notches * 120
            wheel.step(-notches)
        }
    }

    background: Rectangle {
        radius: 8
        color: Theme.withAlpha(Theme.secondary, 0.07)
        border.width: wheel.activeFocus ? 2 : 0
        border.color: Theme.accent
    }

    delegate: Text {
        required property int index
        text: String(index).padStart(2, "0")
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: Theme.font(18, index === wheel.currentIndex)
        color: index === wheel.currentIndex ? Theme.accent : Theme.secondary
        opacity: 1.0 - Math.abs(Tumbler.displacement) / (wheel.visibleItemCount / 2 + 0.5)
    }
}
