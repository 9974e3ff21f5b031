import QtQuick
import Pellarin

// The artist and track of the current track: two centred lines in the large size (a blank line
// keeps its height), one line "artist - track" in the small size. A secondary click, or the menu
// key while the lines have the focus, opens the copy menu.
Item {
    id: lines

    required property LargePlayerModel model

    implicitHeight: model.small ? single.height : column.height
    height: implicitHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.StaticText
    Accessible.name: lines.model.singleLine
    Accessible.description: Texts.get("Copy Artist + Track")

    Column {
        id: column
        visible: !lines.model.small
        width: parent.width
        spacing: 8

        MarqueeText {
            objectName: "artistLine"
            width: parent.width
            text: lines.model.artistLine
            font: Theme.font(13, true)
            color: Theme.primary
            leftFade: 16
            rightFade: 16
            startDelay: 3
            alignment: Qt.AlignHCenter | Qt.AlignVCenter
        }

        MarqueeText {
            objectName: "trackLine"
            width: parent.width
            text: lines.model.trackLine
            font: Theme.font(13)
            color: Theme.primary
            leftFade: 16
            rightFade: 16
            startDelay: 3
            alignment: Qt.AlignHCenter | Qt.AlignVCenter
        }
    }

    MarqueeText {
        id: single
        objectName: "singleTrackLine"
        visible: lines.model.small
        width: parent.width
        text: lines.model.singleLine
        font: Theme.font(14)
        color: Theme.primary
        leftFade: 16
        rightFade: 16
        startDelay: 3
        alignment: Qt.AlignHCenter | Qt.AlignVCenter
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 6
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        visible: lines.activeFocus
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: copyMenu.open()
    }

    Keys.onMenuPressed: copyMenu.open()
    Keys.onReturnPressed: copyMenu.open()

    PopoverPanel {
        id: copyMenu
        objectName: "copyMenu"
        anchorItem: lines
        accessibleName: Texts.get("Copy Artist + Track")
        padding: 6

        Column {
            Repeater {
                model: lines.model.copyTitles
                delegate: MenuEntry {
                    required property int index
                    required property string modelData
                    objectName: "copyEntry" + index
                    text: modelData
                    onTriggered: {
                        lines.model.copy(index)
                        copyMenu.close()
                    }
                }
            }
        }
    }
}
