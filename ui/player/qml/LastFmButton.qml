import QtQuick
import QtQuick.Controls
import Pellarin

// The Last.fm button: an empty 90 × 20 space unless Last.fm is linked; then the scrobble's
// progress (a spinner, a red warning, a green check) or the Last.fm logo.
Item {
    id: button

    property bool animationsEnabled: true

    width: 90
    height: lastFm.linked ? 30 : 20

    LastFmButtonModel {
        id: lastFm
    }

    Item {
        id: control
        visible: lastFm.linked
        anchors.centerIn: parent
        width: 30
        height: 30
        enabled: lastFm.enabled
        opacity: lastFm.opacity
        activeFocusOnTab: lastFm.linked && lastFm.enabled
        scale: hover.containsMouse && enabled ? 1.02 : 1.0

        Accessible.role: Accessible.Button
        Accessible.name: Texts.get("Scrobble to Last.fm")
        Accessible.onPressAction: lastFm.scrobble()
        Keys.onReturnPressed: lastFm.scrobble()
        Keys.onEnterPressed: lastFm.scrobble()
        Keys.onSpacePressed: lastFm.scrobble()

        Behavior on opacity {
            enabled: button.animationsEnabled
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        Behavior on scale {
            enabled: button.animationsEnabled
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        BusyIndicator {
            anchors.fill: parent
            visible: lastFm.label === LastFmButtonModel.Label.progress
            running: visible && button.animationsEnabled
        }

        SymbolImage {
            objectName: "lastFmSymbol"
            anchors.fill: parent
            visible: lastFm.labelSymbol !== ""
            name: lastFm.labelSymbol
            color: lastFm.label === LastFmButtonModel.Label.failed ? Theme.alert
                 : lastFm.label === LastFmButtonModel.Label.done ? Theme.success : Theme.primary
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: width / 2
            color: "transparent"
            border.color: Theme.accent
            border.width: 2
            visible: control.activeFocus
        }

        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            onClicked: lastFm.scrobble()
        }
    }
}
