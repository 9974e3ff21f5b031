import QtQuick
import Pellarin

// The program's logo, its hue drifting back and forth by 30 degrees, the name with version and
// build, and the backend's links. Web links open in the browser; other links show as plain text.
Item {
    id: row

    required property AboutRowModel about
    property bool animationsEnabled: true
    // False while the screen is not on display: the logo's drift stops.
    property bool onDisplay: true

    implicitHeight: column.height + 32

    Column {
        id: column
        y: 16
        width: parent.width
        spacing: 16

        HueLogo {
            id: logo
            anchors.horizontalCenter: parent.horizontalCenter
            width: 80
            height: 80

            SequentialAnimation on hueDegrees {
                running: row.animationsEnabled && row.onDisplay && row.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0; to: 30; duration: 2000; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 30; to: 0; duration: 2000; easing.type: Easing.InOutQuad }
            }
        }

        Text {
            objectName: "aboutTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: row.about.title
            textFormat: Text.PlainText
            font: Theme.font(14, true)
            color: Theme.primary
        }

        SettingsSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: row.about.loading
            animationsEnabled: row.animationsEnabled
        }

        Repeater {
            model: row.about.links

            delegate: Text {
                id: link

                required property var modelData
                required property int index

                objectName: "aboutLink" + index
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, column.width)
                horizontalAlignment: Text.AlignHCenter
                text: modelData.title
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: 13
                font.underline: modelData.openable && (linkArea.containsMouse || activeFocus)
                color: modelData.openable ? Theme.accent : Theme.secondary
                activeFocusOnTab: modelData.openable

                Accessible.role: modelData.openable ? Accessible.Link : Accessible.StaticText
                Accessible.name: modelData.title
                Accessible.onPressAction: row.about.openLink(index)
                Keys.onReturnPressed: row.about.openLink(index)
                Keys.onEnterPressed: row.about.openLink(index)
                Keys.onSpacePressed: row.about.openLink(index)

                MouseArea {
                    id: linkArea
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: link.modelData.openable
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.about.openLink(link.index)
                }
            }
        }
    }
}
