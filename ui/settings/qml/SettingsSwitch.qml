import QtQuick
import QtQuick.Controls
import Pellarin

// A switch with its label on the leading side and the track on the trailing edge.
Switch {
    id: control

    padding: 0
    spacing: 10
    focusPolicy: Qt.StrongFocus

    Accessible.name: text

    indicator: Rectangle {
        x: control.width - width
        y: (control.height - height) / 2
        implicitWidth: 34
        implicitHeight: 20
        radius: 10
        color: control.checked ? Theme.accent : Theme.withAlpha(Theme.secondary, 0.35)

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 16
            height: 16
            radius: 8
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        // The keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: Theme.font(13)
        color: Theme.primary
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
