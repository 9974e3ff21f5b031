import QtQuick
import QtMultimedia
import Pellarin.Video

// The video of the animated artwork (AnimatedArtwork loads it once the video module is there): a
// silent video that loops for as long as it is shown.
Item {
    id: video

    property url source
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState

    MediaPlayer {
        id: player
        source: video.source
        loops: MediaPlayer.Infinite
        videoOutput: output
        onSourceChanged: play()
        Component.onCompleted: play()
    }

    // Fitted with its aspect kept; drawn by every renderer, the software one included.
    VideoFrameView {
        id: output
        anchors.fill: parent
    }
}
