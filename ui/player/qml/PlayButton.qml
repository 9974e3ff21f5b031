import QtQuick
import Pellarin

// The large player's play control: pause while playing, play when paused or stopped, a turning
// dashed circle while buffering; faint when there is nothing to play, yet still enabled. A click
// toggles playback, or makes the saved station current when none is.
Item {
    id: button

    required property LargePlayerModel model
    property bool animationsEnabled: true

    width: model.playSymbolSize + 8
    height: model.playSymbolSize + 8
    activeFocusOnTab: true
    opacity: model.playOpacity
    scale: hover.containsMouse ? 1.02 : 1.0

    Accessible.role: Accessible.Button
    Accessible.name: model.playing || model.buffering ? Texts.get("Stop") : Texts.get("Play")
    Accessible.onPressAction: model.play()
    Keys.onReturnPressed: model.play()
    Keys.onEnterPressed: model.play()
    Keys.onSpacePressed: model.play()

    Behavior on scale {
        enabled: button.animationsEnabled
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    SymbolImage {
        id: symbol
        objectName: "largePlaySymbol"
        anchors.centerIn: parent
        // Room around the symbol, which grows on hover.
        margin: 2
        width: button.model.playSymbolSize + 2 * margin
        height: width
        name: button.model.playSymbol
        color: Theme.primary

        RotationAnimation on rotation {
            running: button.model.buffering && button.animationsEnabled
            from: 0
            to: 360
            duration: 2000
            loops: Animation.Infinite
            onRunningChanged: if (!running) symbol.rotation = 0
        }

        // A new symbol comes in with a short fade and pop, once.
        onNameChanged: if (button.animationsEnabled) replaced.restart()
        ParallelAnimation {
            id: replaced
            NumberAnimation { target: symbol; property: "opacity"; from: 0.3; to: 1; duration: 200 }
            NumberAnimation { target: symbol; property: "scale"; from: 0.85; to: 1; duration: 200; easing.type: Easing.OutBack }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        visible: button.activeFocus
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.model.play()
    }
}
