import QtQuick
import QtQuick.Controls
import Pellarin

// A context-menu entry for one playback engine: the engine's badge and its name.
ThemedMenuItem {
    id: entry

    // "cbPlayer", "asPlayer" or "frPlayer".
    required property string engine

    text: badge.engineName

    contentItem: Item {
        implicitWidth: badge.implicitWidth + 8 + label.implicitWidth
        implicitHeight: Math.max(badge.implicitHeight, label.implicitHeight)

        StationEngineBadge {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            engine: entry.engine
            showsToolTip: false
            Accessible.ignored: true
        }
        Text {
            id: label
            anchors.left: badge.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            font: entry.font
            elide: Text.ElideRight
            color: entry.highlighted ? entry.palette.highlightedText : entry.palette.text
        }
    }
}
