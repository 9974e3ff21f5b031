import QtQuick
import Pellarin

// The compact player bar above every screen but the large player: artwork, the scrolling title,
// a red line while the connection is lost, and the play-state symbol. A click anywhere toggles
// playback, or makes the saved station current when there is none.
Item {
    id: bar

    property bool animationsEnabled: true
    property bool hovered: hover.containsMouse

    implicitHeight: 32
    height: 32
    activeFocusOnTab: true
    scale: hovered ? 1.01 : 1.0

    Accessible.role: Accessible.Button
    Accessible.name: Player.titleText
    Accessible.description: Player.playStatus
    Accessible.onPressAction: Player.play()

    Keys.onReturnPressed: Player.play()
    Keys.onEnterPressed: Player.play()
    Keys.onSpacePressed: Player.play()

    Behavior on scale {
        enabled: bar.animationsEnabled
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        id: background
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        radius: 15
        color: Theme.withAlpha(Theme.secondary, bar.hovered ? 0.2 : 0.07)
        border.color: Theme.accent
        border.width: bar.activeFocus ? 2 : 0

        // The opaque colour behind the bar's content, for drawing round cut-outs.
        readonly property color effectiveColor: Theme.over(Theme.background, Theme.secondary,
                                                           bar.hovered ? 0.2 : 0.07)

        Row {
            id: content
            anchors.fill: parent
            spacing: 4

            Row {
                width: content.width - playPause.width - content.spacing
                height: parent.height
                spacing: 8

                SmallArtwork {
                    id: artwork
                    objectName: "miniArtwork"
                    anchors.verticalCenter: parent.verticalCenter
                    cutOutColor: background.effectiveColor
                }

                Column {
                    width: parent.width - artwork.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    MarqueeText {
                        objectName: "miniTitle"
                        width: parent.width
                        text: Player.titleText
                        font: Theme.font(12, true)
                        color: Theme.primary
                        leftFade: 16
                        rightFade: 16
                        // The artwork stands close on the left: nothing is drawn over it.
                        confined: true
                        startDelay: 3
                        alignment: Qt.AlignLeft | Qt.AlignTop
                    }

                    MarqueeText {
                        objectName: "miniConnectionAlert"
                        visible: !Player.isConnected
                        width: parent.width
                        text: Texts.get("alert_connection_failed")
                        font: Theme.font(12, true)
                        color: Theme.alert
                        leftFade: 16
                        rightFade: 16
                        // The artwork stands close on the left: nothing is drawn over it.
                        confined: true
                        startDelay: 3
                        alignment: Qt.AlignLeft | Qt.AlignTop
                    }
                }
            }

            PlayPauseSymbol {
                id: playPause
                anchors.verticalCenter: parent.verticalCenter
                symbolSize: 26
                scale: bar.hovered ? 1.02 : 1.0
                animationsEnabled: bar.animationsEnabled
                Behavior on scale {
                    enabled: bar.animationsEnabled
                    NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                }
            }
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: Player.play()
    }
}
