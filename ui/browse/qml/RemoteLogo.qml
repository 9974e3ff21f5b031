import QtQuick
import Pellarin

// A picture loaded from an address (through the program's image cache), with a shimmering
// placeholder while it loads or when it cannot be loaded. Only http, https and the program's own
// file addresses are given to it; an empty address shows the placeholder. Unless it is `round` (a
// flag), its corners are rounded by `radius` in the decoded picture itself, not by an effect. Every
// picture comes through RoundedPictures, whose loading takes none of the few places Qt Quick's
// own image loader has for all network pictures together.
Item {
    id: logo

    property string source
    property bool shimmering: true
    property bool round: false
    property color baseColor: Theme.background
    property real radius: 8
    // The size the picture is decoded at, in points: the image scales it by the screen's pixel
    // ratio, so a logo is kept at the pixels it is drawn with and no more.
    property size pictureSize: Qt.size(Math.ceil(width), Math.ceil(height))
    readonly property bool loaded: image.status === Image.Ready

    Rectangle {
        anchors.fill: parent
        visible: !logo.loaded
        radius: logo.round ? width / 2 : logo.radius
        color: logo.round ? Theme.withAlpha(Theme.secondary, 0.3) : Theme.withAlpha(Theme.secondary, 0.15)

        SymbolImage {
            visible: !logo.round
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height) * 0.7
            height: width
            name: "placeholder"
            color: Theme.withAlpha(Theme.secondary, 0.6)
        }
    }

    Image {
        id: image
        anchors.fill: parent
        source: RoundedPictures.pictureAddress(logo.source, logo.round ? 0 : Math.max(0, logo.radius),
                                               Qt.size(logo.width, logo.height))
        asynchronous: true
        cache: true
        fillMode: Image.Stretch
        sourceSize: logo.pictureSize
        visible: status === Image.Ready
        smooth: true
    }

    Shimmer {
        anchors.fill: parent
        active: logo.shimmering && !logo.loaded
        baseColor: logo.baseColor
    }
}
