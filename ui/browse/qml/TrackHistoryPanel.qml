import QtQuick
import Pellarin

// The track history in a panel anchored to the control that opens it (the settings screen's
// history row): 350 × 400, kept inside the popover window.
PopoverPanel {
    id: panel

    property bool animationsEnabled: true

    objectName: "trackHistoryPanel"
    accessibleName: Texts.get("title_history_track")
    width: Math.min(350, (parent ? parent.width : 350) - 16)
    height: Math.min(400, (parent ? parent.height : 400) - 16)
    padding: 8

    TrackHistoryList {
        anchors.fill: parent
        animationsEnabled: panel.animationsEnabled
    }
}
