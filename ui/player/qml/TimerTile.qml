import QtQuick
import Pellarin

// One timer tile: its symbol, caption, the time set (or "not set"), the today/tomorrow hint, a
// warning when the wake-up time will start or has started nothing, and a clear symbol, over a bar
// of the waiting time passed. A click (Enter, Space) opens the picker.
Item {
    id: tile

    property alias kind: tileModel.kind
    readonly property alias model: tileModel
    property bool animationsEnabled: true

    implicitHeight: Math.max(64, content.implicitHeight + 20)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: tileModel.caption + " " + tileModel.timeText
                     + (tileModel.hint !== "" ? ", " + tileModel.hint : "")
                     + (tileModel.warningDetail !== "" ? ". " + tileModel.warningDetail : "")
    Accessible.onPressAction: openPicker()
    Keys.onReturnPressed: openPicker()
    Keys.onEnterPressed: openPicker()
    Keys.onSpacePressed: openPicker()
    Keys.onDeletePressed: tileModel.clear()

    function openPicker() {
        picker.open()
    }

    TimerTileModel {
        id: tileModel
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 14
        color: Theme.withAlpha(Theme.secondary, hover.containsMouse ? 0.2 : 0.07)
        border.width: tile.activeFocus ? 2 : 0
        border.color: Theme.accent

        Behavior on color {
            enabled: tile.animationsEnabled
            ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        // The bar: the tile's own rounded shape in the accent colour, cut at the share passed.
        Item {
            objectName: "timerBar"
            width: parent.width * tileModel.barFraction
            height: parent.height
            clip: true
            opacity: tileModel.barOpacity

            Behavior on width {
                enabled: tile.animationsEnabled
                NumberAnimation { duration: 350; easing.type: Easing.InOutQuad }
            }

            Rectangle {
                width: background.width
                height: background.height
                radius: background.radius
                color: Theme.accent
            }
        }
    }

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 4

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                name: tileModel.symbol
                color: Theme.primary
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: tileModel.caption
                    font: Theme.font(10)
                    color: Theme.secondary
                }
                Text {
                    objectName: "timerTime"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: tileModel.timeText
                    font: tileModel.hasTime ? Theme.font(18, true) : Theme.font(13)
                    color: tileModel.hasTime ? Theme.accent : Theme.secondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: tileModel.hint !== ""
                    text: tileModel.hint
                    font: Theme.font(10)
                    color: Theme.secondary
                }
            }

            Item {
                id: clearButton
                objectName: "timerClear"
                anchors.verticalCenter: parent.verticalCenter
                visible: tileModel.canClear
                width: 16
                height: 16

                Accessible.role: Accessible.Button
                Accessible.name: Texts.get("Clear")
                Accessible.onPressAction: tileModel.clear()

                SymbolImage {
                    anchors.fill: parent
                    name: "x-circle-fill"
                    color: Theme.secondary
                }
            }
        }

        // The wake-up time will start nothing, or came and started nothing (or its station could
        // not be played): the tile's width, and three lines at most however long the station's
        // name; the whole sentence is the tile's accessible name.
        Text {
            objectName: "timerWarning"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(0, tile.width - 16)
            visible: tileModel.warning !== ""
            text: tileModel.warning
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            font: Theme.font(10, true)
            color: Theme.alert
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: mouse => {
            const point = mapToItem(clearButton, mouse.x, mouse.y)
            if (clearButton.visible && clearButton.contains(point))
                tileModel.clear()
            else
                tile.openPicker()
        }
    }

    DatePickerPopover {
        id: picker
        anchorItem: tile
        model: tileModel
    }
}
