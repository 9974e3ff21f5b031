import QtQuick
import QtQuick.Shapes
import Pellarin

// The current track's artwork in a 30-point circle with a 1-point margin. Without an artwork
// address it shows the placeholder; while the image loads (or when it fails) the placeholder
// shimmers.
Item {
    id: root

    // The opaque colour around the circle: the round cut-out is painted in it, without effects.
    property color cutOutColor: Theme.background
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

        // Everything outside the circle is covered in the surrounding colour.
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillColor: root.cutOutColor
                fillRule: ShapePath.OddEvenFill
                PathSvg {
                    path: "M 0 0 H 30 V 30 H 0 Z M 15 0 A 15 15 0 1 0 15 30 A 15 15 0 1 0 15 0 Z"
                }
            }
        }
    }
}
