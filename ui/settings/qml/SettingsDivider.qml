import QtQuick
import Pellarin

// A thin line between groups of rows.
Item {
    width: parent ? parent.width : 0
    implicitHeight: 9

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 1
        color: Theme.withAlpha(Theme.secondary, 0.3)
    }
}
