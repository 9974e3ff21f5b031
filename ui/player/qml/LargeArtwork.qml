import QtQuick
import Pellarin

// The square artwork of the large player: the placeholder without a cover; the shimmering
// placeholder while the cover loads (and after a failed load); the cover fading in over 1 s once it
// has arrived; and, where animated artwork is on and the track has a preview, the looping video
// over the cover, faded in once it plays.
Item {
    id: artwork

    property bool animationsEnabled: true

    Accessible.role: Accessible.Graphic
    Accessible.name: Texts.get("Artwork")

    LargeArtworkModel {
        id: artworkModel
        objectName: "artworkModel"
        coverLoaded: cover.status === Image.Ready
        animated: artwork.animationsEnabled
    }

    Placeholder {
        anchors.fill: parent
        visible: cover.opacity < 1
        shimmering: artworkModel.shimmering
    }

    Image {
        id: cover
        objectName: "largeCover"
        anchors.fill: parent
        source: artworkModel.coverUrl
        asynchronous: true
        cache: true
        fillMode: Image.Stretch
        sourceSize: Qt.size(800, 800)
        // The fade runs in the model, on the views' clock.
        opacity: artworkModel.coverOpacity
    }

    // The video layer exists only while there is a preview to play, so the multimedia module is
    // loaded only then.
    Loader {
        anchors.fill: parent
        active: artworkModel.videoUrl !== ""
        source: "AnimatedArtwork.qml"
        onLoaded: {
            item.source = Qt.binding(() => artworkModel.videoUrl)
            item.opacity = Qt.binding(() => artworkModel.videoOpacity)
            item.animationsEnabled = Qt.binding(() => artwork.animationsEnabled)
            item.playingChanged.connect(() => artworkModel.videoPlaying = item.playing)
        }
    }
}
