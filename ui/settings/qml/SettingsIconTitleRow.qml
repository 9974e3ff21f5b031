import QtQuick
import Pellarin

// A row of the settings list that opens something: its symbol in a 40-point column, the title and
// a chevron at the trailing edge. A click anywhere on the row, Enter or Space activates it.
Item {
    id: row

    property string symbol
    property string title
    signal activated()

    implicitHeight: Math.max(40, titleText.implicitHeight + 16)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: row.activated()
    Keys.onReturnPressed: row.activated()
    Keys.onEnterPressed: row.activated()
    Keys.onSpacePressed: row.activated()

    SettingsRowHighlight { anchors.fill: parent; hovered: area.containsMouse; focused: row.activeFocus }

    Item {
        id: symbolColumn
        width: 40
        height: parent.height
        SymbolImage {
            anchors.centerIn: parent
            width: 24
            height: 24
            name: row.symbol
            color: Theme.accent
        }
    }

    Text {
        id: titleText
        anchors.left: symbolColumn.right
        anchors.leftMargin: 8
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        font: Theme.font(13)
        color: Theme.primary
        wrapMode: Text.Wrap
    }

    SymbolImage {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        name: "chevron-right"
        color: Theme.secondary
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activated()
    }
}
