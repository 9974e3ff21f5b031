import QtQuick
import Pellarin

// Tab 3: the favourites. A placeholder until the screen is built.
ScreenPlaceholder {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    symbol: "star"
    title: Texts.get("Favorites")
}
