import QtQuick
import QtQuick.Controls
import Pellarin

// Tab 3: the favourites, in their stored order. A click starts a station; dragging a row over the
// others reorders them (stored at once, sent to the backend when the screen leaves). Above the
// list: the offer to import favourites while one is pending, and the hint on reordering.
Item {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Favorites")

    FavoritesViewModel {
        id: favorites
        mainView: root.viewModel
    }

    // The service is reading or downloading: five placeholder rows.
    Column {
        objectName: "placeholderRows"
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        visible: favorites.state === "loading"
        Repeater {
            model: 5
            delegate: StationRow {
                width: parent.width
                placeholder: true
                showImages: favorites.showImages
                large: favorites.largeRows
            }
        }
    }

    Column {
        id: tips
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        // The tips stand over the list only: with no favourites the migration tip stands above the
        // notice. A change that could not be stored is said in either case.
        readonly property bool overTheList: favorites.state === "success" && !favorites.isEmpty
        visible: overTheList || favorites.saveMessage !== ""

        // A change of the favourites that could not be stored.
        Text {
            objectName: "favoritesSaveMessage"
            width: parent.width
            visible: favorites.saveMessage !== ""
            text: favorites.saveMessage
            wrapMode: Text.Wrap
            font: Theme.font(12)
            color: Theme.alert
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        TipView {
            objectName: "migrationTip"
            width: parent.width
            tipId: "MigrationTip"
            visible: tips.overTheList && eligible && favorites.migrationIsAvailable
        }
        TipView {
            objectName: "reorderTip"
            width: parent.width
            tipId: "ReorderTip"
            visible: tips.overTheList && eligible
        }
    }

    ReorderableList {
        id: list
        objectName: "favoriteList"
        anchors.top: tips.bottom
        anchors.topMargin: tips.height > 0 ? 8 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        visible: favorites.state === "success" && !favorites.isEmpty
        clip: true
        model: favorites.stations
        rowIds: favorites.rowIds
        currentIndex: -1
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: Texts.get("Favorites")
        ScrollBar.vertical: ScrollBar {}
        onMoveRequested: (sources, destination) => favorites.move(sources, destination)

        move: Transition {
            enabled: root.animationsEnabled
            NumberAnimation { property: "y"; duration: 180 }
        }
        moveDisplaced: Transition {
            enabled: root.animationsEnabled
            NumberAnimation { property: "y"; duration: 180 }
        }

        delegate: StationRow {
            required property int index
            required property var model
            width: ListView.view.width
            opacity: list.rowOpacity(model.stationId)
            stationName: model.name
            countryName: model.countryName
            logoUrl: model.logoUrl
            flagUrl: model.flagUrl
            badgeEngine: model.badgeEngine
            isFavorite: model.isFavorite
            isSelected: model.isSelected
            showImages: favorites.showImages
            large: favorites.largeRows
            focus: ListView.isCurrentItem
            onActivated: favorites.activate(index)
            onFavoriteToggled: favorites.toggleFavorite(index)
            onEngineChosen: engine => favorites.chooseEngine(index, engine)
            // Alt+Up and Alt+Down move the row, for those who do not drag.
            Keys.onUpPressed: event => {
                if ((event.modifiers & Qt.AltModifier) && index > 0) {
                    favorites.move([index], index - 1)
                    list.currentIndex = index
                } else {
                    event.accepted = false
                }
            }
            Keys.onDownPressed: event => {
                if ((event.modifiers & Qt.AltModifier) && index < list.count - 1) {
                    favorites.move([index], index + 2)
                    list.currentIndex = index
                } else {
                    event.accepted = false
                }
            }
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 8
        visible: favorites.state === "success" && favorites.isEmpty

        TipView {
            objectName: "migrationTip"
            width: parent.width - 24
            anchors.horizontalCenter: parent.horizontalCenter
            tipId: "MigrationTip"
            visible: eligible && favorites.migrationIsAvailable
        }
        BrowseNotice {
            objectName: "emptyNotice"
            width: parent.width
            symbol: "search"
            text: Texts.get("No Results Found")
        }
    }

    BrowseNotice {
        objectName: "failureNotice"
        anchors.centerIn: parent
        width: parent.width
        visible: favorites.state === "failure"
        symbol: "database-exclamation"
        text: Texts.get("An Error Occurred")
        detail: favorites.failureText
        buttonText: Texts.get("Repeat")
        onButtonClicked: favorites.repeat()
    }
}
