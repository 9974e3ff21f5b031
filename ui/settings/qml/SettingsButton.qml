import QtQuick
import Pellarin

// A bordered button of the settings screens: a title, and a symbol after it when given, on a faint
// tint. Enter, Return and Space press it as a click does.
Rectangle {
    id: button

    property string text
    property string symbol
    property real fontSize: 13
    property color textColor: Theme.accent
    property color tint: Theme.secondary
    signal clicked()

    implicitWidth: content.implicitWidth + 24
    implicitHeight: Math.max(28, content.implicitHeight + 12)
    radius: 7
    color: Theme.withAlpha(tint, hover.containsMouse && enabled ? 0.28 : 0.16)
    border.width: activeFocus ? 2 : 0
    border.color: Theme.accent
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    Keys.onSpacePressed: press()

    function press() {
        if (enabled)
            clicked()
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font: Theme.font(button.fontSize, true)
            color: button.textColor
        }
        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            width: button.fontSize + 3
            height: width
            name: button.symbol
            color: button.textColor
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.press()
    }
}
