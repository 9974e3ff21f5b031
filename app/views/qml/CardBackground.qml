import QtQuick
import Pellarin

// A card: its content inset by 16 points, the full width offered, on the text-background colour at
// 0.4 (or on nothing with `isClearBackground`), with 12-point rounded corners.
Rectangle {
    id: card

    property bool isClearBackground: false
    default property alias content: inner.data

    implicitWidth: parent ? parent.width : inner.childrenRect.width + 32
    implicitHeight: inner.childrenRect.height + 32
    radius: 12
    clip: true
    color: isClearBackground ? "transparent" : Theme.withAlpha(Theme.textBackground, 0.4)

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: 16
    }
}
