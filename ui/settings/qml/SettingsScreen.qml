import QtQuick
import Pellarin

// Tab 4: the settings. A placeholder until the screen is built.
ScreenPlaceholder {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    symbol: "gear"
    title: Texts.get("Settings")
}
