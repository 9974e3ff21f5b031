import QtQuick
import Pellarin

// The letter of a playback engine in a small rounded square.
Rectangle {
    property string letter

    width: 18
    height: 18
    radius: 4
    color: Theme.accent

    Text {
        anchors.centerIn: parent
        text: parent.letter
        font: Theme.font(12, true)
        color: Theme.onAccent
    }
}
