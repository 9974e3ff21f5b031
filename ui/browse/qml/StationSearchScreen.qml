import QtQuick
import Pellarin

// Tab 2: the station search. A placeholder until the screen is built.
ScreenPlaceholder {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    symbol: "list-ul"
    title: Texts.get("Search")
}
