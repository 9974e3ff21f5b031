import QtQuick
import Pellarin

// The play-state symbol: pause while playing, play while paused or stopped, a turning dashed
// circle while buffering; faint when there is nothing to play.
Item {
    id: root

    property real symbolSize: 26
    property bool animationsEnabled: true

    implicitWidth: symbolSize + 4
    implicitHeight: symbolSize
    opacity: Player.playOpacity

    SymbolImage {
        id: symbol
        objectName: "playStateSymbol"
        anchors.centerIn: parent
        // Room around the symbol, which grows with the hovered mini player.
        margin: 2
        width: root.symbolSize + 2 * margin
        height: width
        name: Player.playSymbol
        color: Theme.primary

        RotationAnimation on rotation {
            running: Player.isBuffering && root.animationsEnabled
            from: 0
            to: 360
            duration: 2000
            loops: Animation.Infinite
            onRunningChanged: if (!running) symbol.rotation = 0
        }
    }
}
