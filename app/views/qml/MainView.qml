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

    Item {
        id: screenArea
        anchors.top: header.bottom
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

    Component {
        id: largePlayerScreen
        LargePlayerPlaceholder { animationsEnabled: root.animationsEnabled }
    }
    Component {
        id: equalizerScreen
        ScreenPlaceholder { symbol: "soundwave"; title: Texts.get("Equalizer") }
    }
    Component {
        id: stationSearchScreen
        ScreenPlaceholder { symbol: "list-ul"; title: Texts.get("Search") }
    }
    Component {
        id: favoritesScreen
        ScreenPlaceholder { symbol: "star"; title: Texts.get("Favorites") }
    }
    Component {
        id: settingsScreen
        ScreenPlaceholder { symbol: "gear"; title: Texts.get("Settings") }
    }
    Component {
        id: ownStationsScreen
        ScreenPlaceholder { symbol: "person-circle"; title: Texts.get("My stations") }
    }
}
