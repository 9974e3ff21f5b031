import QtQuick
import Pellarin

// Stands for a screen that is not built yet: its symbol and name.
Item {
    id: root

    property string symbol
    property string title

    Accessible.role: Accessible.Pane
    Accessible.name: title

    Column {
        anchors.centerIn: parent
        spacing: 10

        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            name: root.symbol
            color: Theme.secondary
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            font: Theme.font(17, true)
            color: Theme.primary
        }
    }
}
