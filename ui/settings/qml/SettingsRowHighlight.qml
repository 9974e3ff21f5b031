import QtQuick
import Pellarin

// The faint tint behind a row that opens something, while the pointer is over it, and the focus
// ring while it has the keyboard focus.
Rectangle {
    property bool hovered: false
    property bool focused: false

    anchors.margins: -4
    radius: 8
    color: Theme.withAlpha(Theme.secondary, hovered ? 0.12 : 0)
    border.width: focused ? 2 : 0
    border.color: Theme.accent
}
