import QtQuick
import QtQuick.Controls
import Pellarin

// An item of a preset's context menu: a symbol and a text; a destructive one in the alert colour.
MenuItem {
    id: item

    property string symbol
    property bool destructive: false
    readonly property color ink: destructive ? Theme.alert : Theme.primary

    Accessible.name: text

    contentItem: Row {
        spacing: 8
        leftPadding: 4

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: item.symbol
            color: item.ink
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font: Theme.font(13)
            color: item.ink
        }
    }

    background: Rectangle {
        implicitHeight: 28
        radius: 6
        color: item.highlighted ? Theme.withAlpha(Theme.secondary, 0.2) : "transparent"
    }
}
