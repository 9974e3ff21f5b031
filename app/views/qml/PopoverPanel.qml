import QtQuick
import QtQuick.Controls
import Pellarin

// A small panel that a control opens over the screens (a picker, a form, a list), the stand-in for
// an anchored popover. It opens below its anchor item (above it when there is no room below) and
// always stays inside the popover window, 8 points from its edges, so it fits the small size
// (320 wide) too; a panel taller than the window scrolls its content itself. `keepClear` names a
// group of controls around the anchor that the panel must leave in sight. A panel with
// `cutToRoom` that fits neither below nor above takes the side with more room and is cut to it, so
// it does not cover its anchor; `boundsItem` keeps it inside a part of the window (a screen below
// the tab bar). A click outside or Escape closes it. Put the content inside; give `anchorItem` and
// open(), or let a flag of the screen's model open and close it through `requested`.
Popup {
    id: panel

    // The control the panel belongs to; null centres it in the window.
    property Item anchorItem: null
    // Controls the panel must leave in sight (a group around the anchor): it goes below or above
    // all of them. Null: the anchor alone.
    property Item keepClear: null
    // The name a screen reader gives the panel.
    property string accessibleName
    // The item whose top and bottom the panel stays within; null: the window.
    property Item boundsItem: null
    // The content scrolls, so the panel may be cut to the room beside its anchor rather than lie
    // over it.
    property bool cutToRoom: false

    readonly property int edgeMargin: 8

    // A panel a screen shows by a flag of its model: it opens while `requested` is true, after
    // `aboutToOpen` (the screen may scroll the anchor to make room), and tells `dismissed` when it
    // closes (a click outside, Escape), so the screen clears the flag.
    property bool requested: false
    signal aboutToOpen()
    signal dismissed()
    // The keyboard goes back to the anchor when the panel closes.
    property bool refocusAnchorOnClose: false
    // A model whose changed() may take away the control that has the keyboard focus: the focus then
    // stays in the panel, so Escape still closes the panel and not the popover.
    property QtObject keepsFocusThrough: null

    onRequestedChanged: {
        if (!requested) {
            close()
            return
        }
        aboutToOpen()
        open()
    }
    Component.onCompleted: if (requested) open()
    onClosed: {
        dismissed()
        if (refocusAnchorOnClose && anchorItem)
            anchorItem.forceActiveFocus()
    }
    Connections {
        target: panel.keepsFocusThrough
        ignoreUnknownSignals: true
        function onChanged() { Qt.callLater(panel.keepFocus) }
    }
    function keepFocus() {
        if (panel.opened && !panel.activeFocus)
            panel.forceActiveFocus()
    }

    parent: Overlay.overlay
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    margins: edgeMargin
    padding: 12

    x: placement().x
    y: placement().y
    // The anchor may have moved since the binding last ran (a list scrolled): place the panel anew
    // each time it opens. Only a panel cut to its room has its height set here.
    onAboutToShow: {
        x = Qt.binding(() => placement().x)
        y = Qt.binding(() => placement().y)
        if (cutToRoom)
            height = Qt.binding(() => placement().height)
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

    // Where the panel goes and how high it is, in the overlay's coordinates, within the window.
    function placement() {
        const overlay = parent
        if (!overlay)
            return Qt.rect(0, 0, width, implicitHeight)
        // A panel cut to its room has its height set from here, so its own height would loop.
        const w = Math.min(width, overlay.width - 2 * edgeMargin)
        const h = Math.min(cutToRoom ? implicitHeight : height, overlay.height - 2 * edgeMargin)
        if (!anchorItem)
            return Qt.rect((overlay.width - w) / 2, (overlay.height - h) / 2, w, h)
        const boundsTop = boundsItem ? Math.max(edgeMargin, boundsItem.mapToItem(overlay, 0, 0).y)
                                     : edgeMargin
        const boundsBottom = boundsItem
                ? Math.min(overlay.height - edgeMargin, boundsItem.mapToItem(overlay, 0, boundsItem.height).y)
                : overlay.height - edgeMargin
        const clear = keepClear ? keepClear : anchorItem
        const below = clear.mapToItem(overlay, clear.width / 2, clear.height)
        const above = clear.mapToItem(overlay, clear.width / 2, 0)
        const roomBelow = boundsBottom - (below.y + 4)
        const roomAbove = above.y - 4 - boundsTop
        let top = below.y + 4
        let cutHeight = h
        if (h > roomBelow && h <= roomAbove) {
            top = above.y - 4 - h
        } else if (cutToRoom && h > roomBelow && Math.max(roomBelow, roomAbove) >= minimumHeight) {
            // Fits on neither side: cut to the larger room rather than cover the anchor.
            cutHeight = Math.max(roomBelow, roomAbove)
            top = roomBelow >= roomAbove ? below.y + 4 : above.y - 4 - cutHeight
        }
        const left = anchorItem.mapToItem(overlay, anchorItem.width / 2, 0).x - w / 2
        return Qt.rect(Math.max(edgeMargin, Math.min(left, overlay.width - edgeMargin - w)),
                       Math.max(edgeMargin, Math.min(top, overlay.height - edgeMargin - cutHeight)), w, cutHeight)
    }
    // Less room than this on both sides of the anchor, and the panel lies over it instead.
    readonly property int minimumHeight: 120
}
