import QtQuick
import QtQuick.Controls
import Pellarin

// One wheel of the timer's picker: two-digit numbers, the current one in the middle. With the
// keyboard focus, Up and Down turn it.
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

    Keys.onUpPressed: currentIndex = (currentIndex + count - 1) % count
    Keys.onDownPressed: currentIndex = (currentIndex + 1) % count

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
