import QtQuick
import Pellarin

// The donation links as capsule tiles, one under the other, each with its icon and name; a click
// on a tile opens its link. Nothing shows until the list has arrived.
Item {
    id: row

    required property DonationsRowModel donations

    visible: donations.shown
    implicitHeight: visible ? tiles.height + 24 : 0

    Column {
        id: tiles
        y: 8
        width: parent.width
        spacing: 12

        Repeater {
            model: row.donations.tiles

            delegate: Rectangle {
                id: tile

                required property var modelData
                required property int index

                objectName: "donationTile" + index
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(tiles.width, tileRow.implicitWidth + 40)
                height: 46
                radius: height / 2
                color: Theme.withAlpha(Theme.secondary, tileArea.containsMouse && modelData.openable ? 0.3 : 0.2)
                border.width: activeFocus ? 2 : 0
                border.color: Theme.accent
                activeFocusOnTab: modelData.openable

                Accessible.role: Accessible.Link
                Accessible.name: modelData.name
                Accessible.onPressAction: row.donations.open(index)
                Keys.onReturnPressed: row.donations.open(index)
                Keys.onEnterPressed: row.donations.open(index)
                Keys.onSpacePressed: row.donations.open(index)

                Row {
                    id: tileRow
                    anchors.centerIn: parent
                    spacing: 8

                    Image {
                        id: icon
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30
                        height: 30
                        visible: status === Image.Ready
                        source: tile.modelData.iconUrl
                        sourceSize: Qt.size(60, 60)
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, tiles.width - 40 - (icon.visible ? 38 : 0))
                        text: tile.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.font(13, true)
                        color: Theme.primary
                    }
                }

                MouseArea {
                    id: tileArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: tile.modelData.openable ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: row.donations.open(tile.index)
                }
            }
        }
    }
}
