import QtQuick
import QtQuick.Controls
import Pellarin

// A row's context menu: made when it opens (rows that are never asked for their menu carry none)
// and gone once it closes. It is as wide as its widest entry, up to the window's width, and in the
// interface's colours.
ThemedMenu {
    id: menu

    // The room the window leaves for the menu; 8 points stay free on each side.
    property real roomWidth: parent && parent.Window.width > 0 ? parent.Window.width - 16 : 300

    width: {
        let widest = 0
        for (let index = 0; index < count; ++index) {
            const entry = itemAt(index)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return Math.min(roomWidth, Math.max(implicitWidth, widest + leftPadding + rightPadding))
    }

    onClosed: destroy()
}
