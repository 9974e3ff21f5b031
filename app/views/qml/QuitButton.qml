import QtQuick
import QtQuick.Controls
import Pellarin

// The program's only quit command: one click ends it at once. It looks like a close button, so its
// tool tip and accessible name say that it quits the program.
Item {
    id: button

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    objectName: "quitButton"
    implicitWidth: 22
    implicitHeight: 22
    activeFocusOnTab: true
    scale: viewModel.closeButtonHovered ? 1.02 : 1.0

    Accessible.role: Accessible.Button
    Accessible.name: Texts.get("quit_pellarin")
    Accessible.onPressAction: viewModel.quit()

    Behavior on scale {
        enabled: button.animationsEnabled
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    // The symbol's shadow: black at 0.33, blur radius 5, no offset.
    SymbolShadow {
        objectName: "quitShadow"
        anchors.fill: parent
        anchors.margins: -2 * radius
        name: "x-circle-fill"
        radius: 5
        color: Theme.withAlpha(Theme.shadow, 0.33)
    }

    SymbolImage {
        anchors.fill: parent
        name: "x-circle-fill"
        color: Theme.primary
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: width / 2
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
        visible: button.activeFocus
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: button.viewModel.closeButtonHovered = true
        onExited: button.viewModel.closeButtonHovered = false
        onClicked: button.viewModel.quit()
    }

    ToolTip {
        objectName: "quitToolTip"
        text: Texts.get("quit_pellarin")
        visible: button.viewModel.closeButtonHovered || button.activeFocus
        delay: 500
    }

    Keys.onReturnPressed: viewModel.quit()
    Keys.onEnterPressed: viewModel.quit()
    Keys.onSpacePressed: viewModel.quit()
}
