import QtQuick
import Pellarin

// The root of the interface: the header (quit control and tab bar) above the selected screen, with
// the mini player above every screen but the large player. Its size follows `size_player`.
Rectangle {
    id: root

    required property MainViewModel viewModel
    // Off for still renders, so every picture shows the settled state.
    property bool animationsEnabled: true

    width: viewModel.viewWidth
    height: viewModel.viewHeight
    color: Theme.background
    focus: true

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Pellarin")

    Keys.onEscapePressed: viewModel.requestClose()

    HeaderRow {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 14
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        viewModel: root.viewModel
        animationsEnabled: root.animationsEnabled
    }

    // Said from the start when the saved data could not be used as it was.
    Text {
        id: storeNotice
        objectName: "storeNotice"
        anchors.top: header.bottom
        anchors.topMargin: visible ? 8 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        visible: root.viewModel.storeNotice !== ""
        text: root.viewModel.storeNotice
        wrapMode: Text.Wrap
        font: Theme.font(12)
        color: Theme.alert
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    Item {
        id: screenArea
        anchors.top: storeNotice.visible ? storeNotice.bottom : header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        MiniPlayer {
            id: miniPlayer
            objectName: "miniPlayer"
            visible: root.viewModel.miniPlayerVisible
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            z: 1001
            animationsEnabled: root.animationsEnabled
        }

        Loader {
            id: screenLoader
            objectName: "screenLoader"
            anchors.top: miniPlayer.visible ? miniPlayer.bottom : parent.top
            anchors.topMargin: miniPlayer.visible ? 8 : 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            // Screens are made when the view is first shown, not at start.
            active: root.viewModel.hasBeenShown
            sourceComponent: root.screenComponent(root.viewModel.selection)

            // Each change of screen fades the new one in.
            onLoaded: if (root.animationsEnabled) fadeIn.restart()
            NumberAnimation {
                id: fadeIn
                target: screenLoader.item
                property: "opacity"
                from: 0
                to: 1
                duration: 350
                easing.type: Easing.InOutQuad
            }
        }
    }

    function screenComponent(selection) {
        switch (selection) {
        case MainViewModel.LargePlayer: return largePlayerScreen
        case MainViewModel.Equalizer: return equalizerScreen
        case MainViewModel.StationSearch: return stationSearchScreen
        case MainViewModel.Favorites: return favoritesScreen
        case MainViewModel.Settings: return settingsScreen
        case MainViewModel.OwnStations: return ownStationsScreen
        }
        return largePlayerScreen
    }

    // The screens live under ui/<area>/qml; each is made when its tab is first shown.
    Component {
        id: largePlayerScreen
        LargePlayerScreen { viewModel: root.viewModel; animationsEnabled: root.animationsEnabled }
    }
    Component {
        id: equalizerScreen
        EqualizerScreen { viewModel: root.viewModel; animationsEnabled: root.animationsEnabled }
    }
    Component {
        id: stationSearchScreen
        StationSearchScreen { viewModel: root.viewModel; animationsEnabled: root.animationsEnabled }
    }
    Component {
        id: favoritesScreen
        FavoritesScreen { viewModel: root.viewModel; animationsEnabled: root.animationsEnabled }
    }
    Component {
        id: settingsScreen
        SettingsScreen { viewModel: root.viewModel; animationsEnabled: root.animationsEnabled }
    }
    Component {
        id: ownStationsScreen
        OwnStationsScreen { viewModel: root.viewModel; animationsEnabled: root.animationsEnabled }
    }
}
