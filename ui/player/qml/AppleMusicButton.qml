import QtQuick
import Pellarin

// The Apple Music badge, 90 × 20: practically invisible (0.01) without an artwork record but
// keeping its place; a click opens the track's page.
Item {
    id: button

    property bool animationsEnabled: true
    // The large player shows the badge at 0.8 of its size.
    property real baseScale: 1.0

    width: 90
    height: 20
    opacity: appleMusic.opacity
    scale: baseScale * (hover.containsMouse ? 1.02 : 1.0)
    activeFocusOnTab: appleMusic.opacity > 0.5

    Accessible.role: Accessible.Button
    Accessible.name: Texts.get("Listen in Apple Music")
    Accessible.onPressAction: appleMusic.open()
    Keys.onReturnPressed: appleMusic.open()
    Keys.onEnterPressed: appleMusic.open()
    Keys.onSpacePressed: appleMusic.open()

    Behavior on opacity {
        enabled: button.animationsEnabled
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }
    Behavior on scale {
        enabled: button.animationsEnabled
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    AppleMusicButtonModel {
        id: appleMusic
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        // The large form's own colour behind its badge; the small badge brings its own.
        color: appleMusic.small ? "transparent" : Theme.appleMusicBadge
    }

    SymbolImage {
        objectName: "appleMusicBadge"
        anchors.fill: parent
        name: appleMusic.badgeSymbol
        color: Theme.onAccent
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 12
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        visible: button.activeFocus
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: appleMusic.open()
    }
}
