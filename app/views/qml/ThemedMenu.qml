import QtQuick
import QtQuick.Controls
import Pellarin

// A menu in the interface's own colours, light or dark as the style says, the accent colour under
// the pointer; its entries take their colours from it.
Menu {
    palette.base: Theme.background
    palette.window: Theme.background
    palette.text: Theme.primary
    palette.windowText: Theme.primary
    palette.button: Theme.textBackground
    palette.buttonText: Theme.primary
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.onAccent
    palette.shadow: Theme.shadow
    palette.mid: Theme.secondary
    palette.disabled.text: Theme.secondary
    palette.disabled.windowText: Theme.secondary
}
