import QtQuick
import QtQuick.Controls
import Pellarin

// A button of the rename form; the prominent one is filled with the accent colour.
Button {
    id: button

    property bool prominent: false

    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: Theme.font(13, button.prominent)
        color: button.prominent ? Theme.onAccent : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 72
        implicitHeight: 26
        radius: 6
        color: button.prominent ? Theme.accent
                                : Theme.withAlpha(Theme.secondary, button.hovered ? 0.2 : 0.07)
        border.width: button.activeFocus ? 2 : 0
        border.color: Theme.primary
    }
}
