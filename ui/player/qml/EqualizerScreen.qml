import QtQuick
import Pellarin

// Tab 1: the equaliser. A placeholder until the screen is built.
ScreenPlaceholder {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    symbol: "soundwave"
    title: Texts.get("Equalizer")
}
