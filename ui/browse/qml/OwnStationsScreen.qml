import QtQuick
import Pellarin

// Tab 5: the listener's own stations. A placeholder until the screen is built.
ScreenPlaceholder {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    symbol: "person-circle"
    title: Texts.get("My stations")
}
