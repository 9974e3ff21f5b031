import QtQuick
import QtMultimedia

// The track's animated preview: a silent video that loops for as long as it is shown. `playing`
// follows the video's reports; the owner fades the layer in once it plays.
Item {
    id: layer

    property url source
    property bool animationsEnabled: true
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState

    Behavior on opacity {
        enabled: layer.animationsEnabled
        NumberAnimation { duration: 350; easing.type: Easing.Linear }
    }

    MediaPlayer {
        id: player
        source: layer.source
        loops: MediaPlayer.Infinite
        videoOutput: output
        onSourceChanged: play()
        Component.onCompleted: play()
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
}
