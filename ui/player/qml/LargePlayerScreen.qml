import QtQuick
import Pellarin

// Tab 0: the large player. Stands for it until it is built: the station, the track and the play
// control.
Item {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Player")

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 12

        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            name: "music-note-beamed"
            color: Theme.withAlpha(Theme.secondary, 0.6)
        }

        MarqueeText {
            objectName: "largeStationName"
            width: parent.width
            text: Player.hasStation ? Player.station.name
                                    : (Player.savedStation.name !== undefined ? Player.savedStation.name
                                                                              : Texts.get("no radio station"))
            font: Theme.font(14)
            color: Theme.secondary
            leftFade: 16
            rightFade: 16
            startDelay: 3
            alignment: Qt.AlignHCenter | Qt.AlignVCenter
        }

        MarqueeText {
            objectName: "largeTrack"
            width: parent.width
            visible: text !== ""
            text: [Player.artist, Player.track].filter(part => part !== "").join(" - ")
            font: Theme.font(13, true)
            color: Theme.primary
            leftFade: 16
            rightFade: 16
            startDelay: 3
            alignment: Qt.AlignHCenter | Qt.AlignVCenter
        }

        Item {
            id: playButton
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52
            height: 52
            activeFocusOnTab: true
            scale: playHover.containsMouse ? 1.02 : 1.0

            Accessible.role: Accessible.Button
            Accessible.name: Player.isPlaying || Player.isBuffering ? Texts.get("Stop") : Texts.get("Play")
            Accessible.onPressAction: Player.miniPlayerTap()
            Keys.onReturnPressed: Player.miniPlayerTap()
            Keys.onEnterPressed: Player.miniPlayerTap()
            Keys.onSpacePressed: Player.miniPlayerTap()

            Behavior on scale {
                enabled: root.animationsEnabled
                NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
            }

            PlayPauseSymbol {
                anchors.centerIn: parent
                symbolSize: 48
                animationsEnabled: root.animationsEnabled
            }

            Rectangle {
                anchors.fill: parent
                anchors.margins: -2
                radius: width / 2
                color: "transparent"
                border.color: Theme.accent
                border.width: 2
                visible: playButton.activeFocus
            }

            MouseArea {
                id: playHover
                anchors.fill: parent
                hoverEnabled: true
                onClicked: Player.miniPlayerTap()
            }
        }
    }
}
