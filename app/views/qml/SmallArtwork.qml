import QtQuick
import QtQuick.Shapes
import Pellarin

// The current track's artwork in a 30-point circle with a 1-point margin. Without an artwork
// address it shows the placeholder; while the image loads (or when it fails) the placeholder
// shimmers.
Item {
    id: root

    // The opaque colours around the circle: the bar's, and the window's beyond the bar's round end.
    property color cutOutColor: Theme.background
    property color outsideColor: Theme.background
    readonly property string address: Player.miniArtworkUrl

    implicitWidth: 32
    implicitHeight: 32

    Item {
        id: circle
        x: 1
        y: 1
        width: 30
        height: 30

        SymbolImage {
            anchors.fill: parent
            name: "placeholder"
            visible: image.status !== Image.Ready
            Shimmer {
                anchors.fill: parent
                objectName: "artworkShimmer"
                active: root.address !== "" && image.status !== Image.Ready
                baseColor: root.cutOutColor
            }
        }

        Image {
            id: image
            anchors.fill: parent
            source: root.address
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(80, 80)
            visible: status === Image.Ready
        }

        // Around the circle the artwork is covered without effects: inside the bar (a capsule of
        // radius 15 whose left end this artwork fills) in the bar's colour, and in the two corners
        // the bar's round end leaves out in the window's colour, so the bar's left end stays round.
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillColor: root.cutOutColor
                fillRule: ShapePath.OddEvenFill
                PathSvg {
                    path: "M 30 0 H 8.615 A 15 15 0 0 0 0 8.615 V 21.385 A 15 15 0 0 0 8.615 30 H 30 Z "
                          + "M 15 0 A 15 15 0 1 0 15 30 A 15 15 0 1 0 15 0 Z"
                }
            }
            ShapePath {
                strokeWidth: -1
                fillColor: root.outsideColor
                PathSvg {
                    path: "M 0 0 H 8.615 A 15 15 0 0 0 0 8.615 Z M 0 30 V 21.385 A 15 15 0 0 0 8.615 30 Z"
                }
            }
        }
    }
}
