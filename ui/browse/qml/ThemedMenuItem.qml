import QtQuick
import QtQuick.Controls
import Pellarin

// An entry of a ThemedMenu: its symbol is drawn in the colour of its text, light or dark as the
// style says (left alone, a symbol keeps the colour of its picture).
MenuItem {
    icon.color: highlighted ? palette.highlightedText : palette.text
}
