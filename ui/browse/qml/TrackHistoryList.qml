import QtQuick
import QtQuick.Controls
import Pellarin

// The played tracks, newest first: artwork, "artist - track", the station and the time. A click
// opens the track's Apple Music link; the context menu copies the artist, the track or both.
Item {
    id: history

    property bool animationsEnabled: true

    implicitWidth: 350
    implicitHeight: 400

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("title_history_track")

    TrackHistoryViewModel { id: tracks }

    Text {
        id: title
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.leftMargin: 8
        text: Texts.get("title_history_track")
        font: Theme.font(15, true)
        color: Theme.primary
    }

    BrowseNotice {
        objectName: "emptyNotice"
        anchors.centerIn: parent
        width: parent.width
        visible: tracks.tracks.count === 0
        symbol: "database-exclamation"
        text: Texts.get("The list is empty")
    }

    ListView {
        id: list
        objectName: "historyList"
        anchors.top: title.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        visible: count > 0
        model: tracks.tracks
        currentIndex: -1
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: Texts.get("title_history_track")
        ScrollBar.vertical: ScrollBar {}

        add: Transition {
            enabled: history.animationsEnabled
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 }
        }
        addDisplaced: Transition {
            enabled: history.animationsEnabled
            NumberAnimation { property: "y"; duration: 250 }
        }

        delegate: Item {
            id: track
            required property int index
            required property var model
            readonly property bool highlighted: model.hasLink && hover.hovered
            width: ListView.view.width
            // The artwork's 50 points and 4 above and below, or the three lines when they are taller
            // (a title on two lines).
            height: Math.max(58, lines.implicitHeight + 8) + 4
            activeFocusOnTab: true
            focus: ListView.isCurrentItem
            Accessible.role: Accessible.ListItem
            Accessible.name: model.titleLine
            Accessible.onPressAction: tracks.openLink(index)
            Keys.onReturnPressed: tracks.openLink(index)
            Keys.onSpacePressed: tracks.openLink(index)
            Keys.onMenuPressed: menu.popup(track, width / 2, height / 2)

            HoverHandler { id: hover }

            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 2
                anchors.bottomMargin: 2
                radius: 8
                color: Theme.withAlpha(Theme.primary, track.highlighted || track.activeFocus ? 0.1 : 0)
                Behavior on color { enabled: history.animationsEnabled; ColorAnimation { duration: 200 } }
            }

            Row {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8

                RemoteLogo {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 50
                    height: 50
                    source: track.model.artworkUrl
                    shimmering: track.model.hasArtworkAddress
                }

                Column {
                    id: lines
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 50 - listen.width - 2 * parent.spacing
                    spacing: 4
                    Text {
                        width: parent.width
                        text: track.model.titleLine
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        wrapMode: Text.WordWrap
                        font: Theme.font(13, true)
                        color: Theme.secondary
                    }
                    Text {
                        width: parent.width
                        text: track.model.stationName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.font(10)
                        color: Theme.secondary
                    }
                    Text {
                        width: parent.width
                        text: track.model.playedAt
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.font(11)
                        color: Theme.secondary
                    }
                }

                // The listen badge, on every row.
                Rectangle {
                    id: listen
                    objectName: "listenBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 72
                    height: 16
                    radius: 8
                    color: Theme.appleMusicBadge
                    Accessible.role: Accessible.Graphic
                    Accessible.name: Texts.get("Apple Music")
                    SymbolImage {
                        anchors.fill: parent
                        name: tracks.listenSymbol
                        color: Theme.onAccent
                    }
                }
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: track.model.hasLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        menu.popup(track, mouse.x, mouse.y)
                    else
                        tracks.openLink(track.index)
                }
            }

            ThemedMenu {
                id: menu
                ThemedMenuItem {
                    text: Texts.get("Copy Artist")
                    visible: track.model.canCopyArtist
                    height: visible ? implicitHeight : 0
                    onTriggered: tracks.copyArtist(track.index)
                }
                ThemedMenuItem {
                    text: Texts.get("Copy Track")
                    visible: track.model.canCopyTrack
                    height: visible ? implicitHeight : 0
                    onTriggered: tracks.copyTrack(track.index)
                }
                ThemedMenuItem {
                    text: Texts.get("Copy Artist + Track")
                    visible: track.model.canCopyBoth
                    height: visible ? implicitHeight : 0
                    onTriggered: tracks.copyBoth(track.index)
                }
            }
        }
    }
}
