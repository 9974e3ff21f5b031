import QtQuick
import QtQuick.Controls
import Pellarin

// The mark of a station that plays on an engine of its own: the engine's letter in a small filled
// square (A, D or S), its name as the tool tip.
Rectangle {
    id: badge

    // "cbPlayer", "asPlayer" or "frPlayer"; empty hides the badge.
    property string engine
    // The engine's name as a tool tip under the pointer.
    property bool showsToolTip: true

    readonly property string letter: engine === "cbPlayer" ? "A" : engine === "asPlayer" ? "D"
                                                                   : engine === "frPlayer" ? "S" : ""
    readonly property string engineName: engine === "cbPlayer" ? Texts.get("player_alternate")
                                         : engine === "asPlayer" ? Texts.get("player_default")
                                         : engine === "frPlayer" ? Texts.get("player_system") : ""

    visible: letter !== ""
    implicitWidth: 14
    implicitHeight: 14
    radius: 3
    color: Theme.secondary

    Accessible.role: Accessible.Graphic
    Accessible.name: engineName

    Text {
        anchors.centerIn: parent
        text: badge.letter
        font: Theme.font(10, true)
        color: Theme.background
    }

    HoverHandler { id: hover }
    ToolTip.visible: badge.showsToolTip && hover.hovered && badge.engineName !== ""
    ToolTip.text: badge.engineName
    ToolTip.delay: 500
}
