import QtQuick
import Pellarin

// A bordered capsule button with an optional leading symbol; Return or Space press it too.
Rectangle {
    id: button

    property string text
    property string symbol
    property bool enabled: true
    // Spans the width it is given instead of its label's.
    property bool wide: false
    signal clicked()

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 30
    radius: height / 2
    color: !enabled ? Theme.withAlpha(Theme.secondary, 0.08)
                    : (mouse.pressed ? Theme.withAlpha(Theme.accent, 0.3)
                                     : (mouse.containsMouse || activeFocus ? Theme.withAlpha(Theme.accent, 0.2)
                                                                           : Theme.withAlpha(Theme.accent, 0.12)))
    border.width: activeFocus ? 2 : 0
    border.color: Theme.accent
    opacity: enabled ? 1 : 0.5

    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    Keys.onSpacePressed: if (enabled) clicked()

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 6

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            width: 14
            height: 14
            name: button.symbol
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: Theme.font(13, true)
            color: Theme.accent
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
