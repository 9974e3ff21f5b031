import QtQuick
import Pellarin

// A chooser of the settings list: a symbol in the 40-point column, then the chooser's title above
// its segments. At least 40 points high, 8 points of padding above and below.
Item {
    id: row

    property string symbol
    property string title
    property alias options: picker.options
    property alias currentIndex: picker.currentIndex
    property alias symbolsOnly: picker.symbolsOnly
    property alias pickerName: picker.objectName
    signal picked(int index)

    implicitHeight: Math.max(40, column.height + 16)

    Item {
        id: symbolColumn
        width: 40
        height: parent.height
        SymbolImage {
            anchors.centerIn: parent
            width: 22
            height: 22
            name: row.symbol
            color: Theme.primary
        }
    }

    Column {
        id: column
        anchors.left: symbolColumn.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        y: 8
        spacing: 6

        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            font: Theme.font(13)
            color: Theme.primary
            wrapMode: Text.Wrap
        }

        SettingsSegmentedPicker {
            id: picker
            width: parent.width
            accessibleName: row.title
            onPicked: index => row.picked(index)
        }
    }
}
