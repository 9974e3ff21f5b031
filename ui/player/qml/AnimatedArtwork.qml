import QtQuick
import Pellarin

// The track's animated preview: a silent video that loops for as long as it is shown. `playing`
// follows the video's reports; the owner fades the layer in once it plays. Qt Multimedia comes
// with the video module, loaded off the main thread when the first animated cover plays; the video
// starts once it is there.
Item {
    id: layer

    property url source
    property bool animationsEnabled: true
    readonly property bool playing: video.item !== null && video.item.playing

    Behavior on opacity {
        enabled: layer.animationsEnabled
        NumberAnimation { duration: 350; easing.type: Easing.Linear }
    }

    Loader {
        id: video
        anchors.fill: parent
        source: VideoModule.loaded ? "AnimatedVideo.qml" : ""
        Component.onCompleted: VideoModule.request()
        onLoaded: item.source = Qt.binding(() => layer.source)
    }
}
