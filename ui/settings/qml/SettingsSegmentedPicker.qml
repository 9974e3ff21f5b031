import QtQuick
import Pellarin

// A segmented choice: one segment per option ({title, symbol}), the current one filled with the
// accent colour. Options show their title beside their symbol, or the symbol alone with
// `symbolsOnly`. A click picks a segment; with the keyboard focus, Left and Right move the choice.
Rectangle {
    id: picker

    property var options: []
    property int currentIndex: -1
    property bool symbolsOnly: false
    property string accessibleName
    signal picked(int index)

    implicitHeight: symbolsOnly ? 34 : 28
    radius: 8
    color: Theme.withAlpha(Theme.secondary, 0.14)
    border.width: activeFocus ? 2 : 0
    border.color: Theme.accent
    activeFocusOnTab: true

    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    Keys.onLeftPressed: if (currentIndex > 0) picked(currentIndex - 1)
    Keys.onRightPressed: if (currentIndex < options.length - 1) picked(currentIndex + 1)

    Row {
        anchors.fill: parent
        anchors.margins: 2

        Repeater {
            model: picker.options

            delegate: Rectangle {
                id: segment

                required property var modelData
                required property int index
                readonly property bool selected: index === picker.currentIndex

                objectName: "segment" + index
                width: (picker.width - 4) / Math.max(1, picker.options.length)
                height: parent.height
                radius: 6
                color: selected ? Theme.accent : "transparent"

                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.selected: selected
                Accessible.onPressAction: picker.picked(index)

                Row {
                    anchors.centerIn: parent
                    spacing: 4

                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        width: picker.symbolsOnly ? 20 : 13
                        height: width
                        name: segment.modelData.symbol
                        color: segment.selected ? Theme.onAccent : Theme.primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !picker.symbolsOnly
                        text: segment.modelData.title
                        textFormat: Text.PlainText
                        font: Theme.font(12)
                        color: segment.selected ? Theme.onAccent : Theme.primary
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        picker.forceActiveFocus()
                        picker.picked(segment.index)
                    }
                }
            }
        }
    }
}
