import QtQuick
import Pellarin

// The picture that stands for artwork that is missing or still loading; it shimmers while a cover
// is on its way.
Item {
    id: placeholder

    property bool shimmering: false

    SymbolImage {
        anchors.fill: parent
        name: "placeholder"
    }

    Shimmer {
        objectName: "artworkShimmer"
        anchors.fill: parent
        active: placeholder.shimmering
        baseColor: Theme.background
    }
}
