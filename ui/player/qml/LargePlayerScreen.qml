import QtQuick
import Pellarin

// Tab 0: the now-playing panel. From top to bottom: the artwork, the station and stream line, the
// Last.fm button, the play control and the Apple Music badge, and the artist and track lines with
// their copy menu (a secondary click, or the menu key on the focused lines); in red below them, while
// the current station has failed, that the connection failed.
Item {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Player")

    LargePlayerModel {
        id: playerModel
    }

    LargeArtwork {
        id: artwork
        objectName: "largeArtwork"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        // The full width, as long as the rest still fits below it.
        width: Math.max(0, Math.min(root.width, root.height - controls.implicitHeight - 16))
        height: width
        animationsEnabled: root.animationsEnabled
    }

    // The free space below the artwork, with the controls in its middle.
    Item {
        anchors.top: artwork.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right

        Column {
            id: controls
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8

            StreamSelect {
                id: streamLine
                objectName: "streamSelect"
                tipKeepClear: controls
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 16
            }

            // Last.fm, play, Apple Music: the two outer cells share the free width equally, so the
            // play control stays in the middle. Drawn above the track lines.
            Item {
                id: buttonRow
                z: 1
                anchors.left: parent.left
                anchors.right: parent.right
                height: playButton.height

                LastFmButton {
                    objectName: "lastFmButton"
                    anchors.verticalCenter: parent.verticalCenter
                    x: (playButton.x - width) / 2
                    animationsEnabled: root.animationsEnabled
                }

                PlayButton {
                    id: playButton
                    objectName: "largePlayButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    model: playerModel
                    animationsEnabled: root.animationsEnabled
                }

                AppleMusicButton {
                    objectName: "appleMusicButton"
                    anchors.verticalCenter: parent.verticalCenter
                    x: playButton.x + playButton.width + (parent.width - playButton.x - playButton.width - width) / 2
                    baseScale: 0.8
                    animationsEnabled: root.animationsEnabled
                }
            }

            TrackLines {
                id: trackLines
                objectName: "trackLines"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                model: playerModel
            }

            MarqueeText {
                objectName: "largeConnectionAlert"
                visible: playerModel.connectionFailed
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                text: Texts.get("alert_connection_failed")
                font: Theme.font(13, true)
                color: Theme.alert
                leftFade: 16
                rightFade: 16
                startDelay: 3
                alignment: Qt.AlignHCenter | Qt.AlignVCenter
            }
        }
    }

    PopoverTip {
        objectName: "copyTrackTip"
        tipId: "CopyTrackTip"
        anchorItem: trackLines
        keepClear: controls
        shown: playerModel.copyTipShown && root.viewModel.screenOnDisplay === MainViewModel.LargePlayer
        onClosedByListener: playerModel.closeCopyTip()
    }
}
