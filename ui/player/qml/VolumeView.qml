import QtQuick
import Pellarin

// The volume row: a speaker, the capsule slider over the stored volume, and a speaker whose waves
// light up with the level. The left speaker bounces when a drag brings the volume down to 0, the
// right one when a drag brings it up to 100. The arrow keys move the volume in steps of 5.
Item {
    id: row

    property bool animationsEnabled: true

    implicitHeight: 40
    implicitWidth: 240

    VolumeControlModel {
        id: volume
        objectName: "volumeModel"
    }

    // Each time the row comes on screen the old volume starts at the system volume again.
    Component.onCompleted: if (visible) volume.appear()
    onVisibleChanged: if (visible) volume.appear()

    SymbolImage {
        id: quietSymbol
        objectName: "volumeQuietSymbol"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        name: "volume-speaker"
        color: Theme.primary
        transform: Translate { id: quietBounce }
    }

    CapsuleTrack {
        id: track
        objectName: "volumeSlider"
        anchors.left: quietSymbol.right
        anchors.right: loudSymbol.left
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 40
        slider: volume.slider
        animationsEnabled: row.animationsEnabled
    }

    Item {
        id: loudSymbol
        objectName: "volumeLoudSymbol"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        transform: Translate { id: loudBounce }

        SymbolImage {
            anchors.fill: parent
            name: "volume-speaker"
            color: Theme.primary
        }
        Repeater {
            model: volume.waveCount
            delegate: SymbolImage {
                required property int index
                readonly property bool lit: index < volume.litWaves
                objectName: "volumeWave" + index
                anchors.fill: parent
                name: "volume-wave-" + (index + 1)
                color: Theme.withAlpha(Theme.primary, lit ? 1.0 : 0.25)
            }
        }
    }

    Connections {
        target: volume
        function onMinimumBounced() { if (row.animationsEnabled) quietAnimation.restart() }
        function onMaximumBounced() { if (row.animationsEnabled) loudAnimation.restart() }
    }
    SequentialAnimation {
        id: quietAnimation
        NumberAnimation { target: quietBounce; property: "y"; to: -4; duration: 120; easing.type: Easing.OutQuad }
        NumberAnimation { target: quietBounce; property: "y"; to: 0; duration: 200; easing.type: Easing.OutBounce }
    }
    SequentialAnimation {
        id: loudAnimation
        NumberAnimation { target: loudBounce; property: "y"; to: -4; duration: 120; easing.type: Easing.OutQuad }
        NumberAnimation { target: loudBounce; property: "y"; to: 0; duration: 200; easing.type: Easing.OutBounce }
    }
}
