import QtQuick
import Pellarin

// The station and stream line under the artwork. For a station with several streams it is a menu
// of them: a pick is remembered for the station and playback restarts with it.
Item {
    id: line

    // The controls around the line that its tip must leave in sight; null: the line alone.
    property Item tipKeepClear: null

    implicitHeight: label.implicitHeight
    height: implicitHeight
    activeFocusOnTab: choice.hasMenu

    Accessible.role: choice.hasMenu ? Accessible.ButtonMenu : Accessible.StaticText
    Accessible.name: choice.label
    Accessible.onPressAction: if (choice.hasMenu) menu.open()
    Keys.onReturnPressed: if (choice.hasMenu) menu.open()
    Keys.onSpacePressed: if (choice.hasMenu) menu.open()

    StreamChoiceModel {
        id: choice
    }

    Text {
        id: label
        objectName: "streamLabel"
        width: parent.width
        text: choice.label
        textFormat: Text.PlainText
        font: Theme.font(13, true)
        color: choice.hasMenu && hover.containsMouse ? Theme.accent : Theme.primary
        horizontalAlignment: Text.AlignHCenter
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 6
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        visible: line.activeFocus
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        enabled: choice.hasMenu
        hoverEnabled: true
        cursorShape: choice.hasMenu ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: menu.open()
    }

    PopoverPanel {
        id: menu
        objectName: "streamMenu"
        anchorItem: label
        accessibleName: choice.label
        padding: 6

        Column {
            Repeater {
                model: choice.streamTitles
                delegate: MenuEntry {
                    required property int index
                    required property string modelData
                    objectName: "streamEntry" + index
                    text: modelData
                    onTriggered: {
                        choice.pick(index)
                        menu.close()
                    }
                }
            }
        }
    }

    PopoverTip {
        objectName: "alternateStreamTip"
        tipId: "AlternateStreamTip"
        anchorItem: label
        keepClear: line.tipKeepClear
        shown: choice.tipShown && line.visible
        onClosedByListener: choice.closeTip()
    }
}
