import QtQuick
import QtQuick.Controls
import Pellarin

// A small panel that a control opens over the screens (a picker, a form, a list), the stand-in for
// an anchored popover. It opens below its anchor item (above it when there is no room below) and
// always stays inside the popover window, 8 points from its edges, so it fits the small size
// (320 wide) too; a panel taller than the window scrolls its content itself. A click outside or
// Escape closes it. Put the content inside; give `anchorItem` and open().
Popup {
    id: panel

    // The control the panel belongs to; null centres it in the window.
    property Item anchorItem: null
    // Controls the panel must leave in sight (a group around the anchor): it goes below or above
    // all of them. Null: the anchor alone.
    property Item keepClear: null
    // The name a screen reader gives the panel.
    property string accessibleName

    readonly property int edgeMargin: 8

    parent: Overlay.overlay
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    margins: edgeMargin
    padding: 12

    x: placement().x
    y: placement().y
    // The anchor may have moved since the binding last ran (a list scrolled): place the panel anew
    // each time it opens.
    onAboutToShow: {
        x = Qt.binding(() => placement().x)
        y = Qt.binding(() => placement().y)
    }

    // A popup is no item, so its background carries what a screen reader tells of the panel.
    background: Rectangle {
        radius: 12
        color: Theme.background
        border.width: 1
        border.color: Theme.withAlpha(Theme.secondary, 0.25)
        Accessible.role: Accessible.Dialog
        Accessible.name: panel.accessibleName
    }

    // Where the panel's top-left corner goes, in the overlay's coordinates, clamped to the window.
    function placement() {
        const overlay = parent
        if (!overlay)
            return Qt.point(0, 0)
        const w = Math.min(width, overlay.width - 2 * edgeMargin)
        const h = Math.min(height, overlay.height - 2 * edgeMargin)
        if (!anchorItem)
            return Qt.point((overlay.width - w) / 2, (overlay.height - h) / 2)
        const clear = keepClear ? keepClear : anchorItem
        const below = clear.mapToItem(overlay, clear.width / 2, clear.height)
        const above = clear.mapToItem(overlay, clear.width / 2, 0)
        let top = below.y + 4
        if (top + h > overlay.height - edgeMargin && above.y - 4 - h >= edgeMargin)
            top = above.y - 4 - h
        const left = anchorItem.mapToItem(overlay, anchorItem.width / 2, 0).x - w / 2
        return Qt.point(Math.max(edgeMargin, Math.min(left, overlay.width - edgeMargin - w)),
                        Math.max(edgeMargin, Math.min(top, overlay.height - edgeMargin - h)))
    }
}
