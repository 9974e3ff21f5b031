import QtQuick
import Pellarin

// The blue banner that announces a newer build, with a button that opens the update page. The
// announced text itself is never shown.
Item {
    id: banner

    signal update()

    implicitHeight: card.height + 8

    Rectangle {
        id: card
        width: parent.width
        height: Math.max(content.implicitHeight, 40) + 24
        radius: 10
        color: Theme.accent

        Row {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                name: "arrow-down-circle"
                color: "white"
            }

            Text {
                width: content.width - 32 - updateButton.width - 2 * content.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.get("An app update is available.")
                font: Theme.font(13)
                color: "white"
                wrapMode: Text.Wrap
            }

            SettingsButton {
                id: updateButton
                objectName: "updateButton"
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.get("Update")
                textColor: "white"
                tint: "white"
                radius: 10
                onClicked: banner.update()
            }
        }
    }
}
