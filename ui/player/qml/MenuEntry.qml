import QtQuick
import Pellarin

// One entry of a small menu in a popover panel: its text, highlighted under the pointer and while
// it has the focus; a click, Return or Space triggers it.
Rectangle {
    id: entry

    property alias text: label.text
    signal triggered()

    implicitWidth: Math.max(160, label.implicitWidth + 24)
    implicitHeight: label.implicitHeight + 10
    radius: 6
    color: hover.containsMouse || activeFocus ? Theme.withAlpha(Theme.accent, 0.8) : "transparent"
    activeFocusOnTab: true

    Accessible.role: Accessible.MenuItem
    Accessible.name: label.text
    Accessible.onPressAction: entry.triggered()
    Keys.onReturnPressed: entry.triggered()
    Keys.onEnterPressed: entry.triggered()
    Keys.onSpacePressed: entry.triggered()

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        width: entry.width - 24
        font: Theme.font(13)
        color: hover.containsMouse || entry.activeFocus ? Theme.onAccent : Theme.primary
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: entry.triggered()
    }
}
