import QtQuick
import Pellarin

// The quit control and the tab bar, 12 points apart.
Item {
    id: row

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    implicitHeight: 44

    QuitButton {
        id: quit
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        viewModel: row.viewModel
        animationsEnabled: row.animationsEnabled
    }

    TabMenu {
        anchors.left: quit.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        model: row.viewModel.tabMenu
        animationsEnabled: row.animationsEnabled
    }
}
