import QtQuick
import QtQuick.Controls
import Pellarin

// Tab 2: the station search. The search field with the country flag, the chips of earlier
// searches, and the result list, which pages on as its last row comes into view. The search
// follows every keystroke; a click on a row starts that station.
Item {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Search")

    StationSearchViewModel {
        id: search
        mainView: root.viewModel
        onAppeared: {
            field.forceActiveFocus()
            results.showSelection()
        }
    }

    // The header: the search field and the flag that opens the country picker.
    Rectangle {
        id: header
        objectName: "searchHeader"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: 44
        radius: 12
        z: 1000
        color: Theme.withAlpha(Theme.textBackground, 0.4)

        MouseArea {
            anchors.fill: parent
            onClicked: field.forceActiveFocus()
        }

        TextField {
            id: field
            objectName: "searchField"
            anchors.left: parent.left
            anchors.right: flag.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            placeholderText: Texts.get("Search Radio Station")
            placeholderTextColor: Theme.withAlpha(Theme.secondary, 0.8)
            text: search.searchText
            onTextEdited: search.searchText = text
            font: Theme.font(14)
            color: Theme.primary
            selectByMouse: true
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            background: null
            Accessible.name: Texts.get("Search Radio Station")
            Keys.onDownPressed: {
                if (results.visible) {
                    results.forceActiveFocus()
                    if (results.currentIndex < 0)
                        results.currentIndex = 0
                }
            }
        }

        Item {
            id: flag
            objectName: "countryFlag"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 25
            height: 25
            opacity: countryPanel.opened ? 0.4 : 1.0
            Behavior on opacity { enabled: root.animationsEnabled; NumberAnimation { duration: 200 } }
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: Texts.get("Country") + ": " + search.countryName
            Accessible.onPressAction: countryPanel.open()
            Keys.onReturnPressed: countryPanel.open()
            Keys.onSpacePressed: countryPanel.open()

            // The shadow, drawn as a soft ring without effects; gone while the picker is open.
            Rectangle {
                anchors.centerIn: parent
                width: parent.width + 4
                height: width
                radius: width / 2
                visible: !countryPanel.opened
                color: Theme.withAlpha(Theme.shadow, 0.12)
            }
            RemoteLogo {
                anchors.fill: parent
                round: true
                // Flags are asked for 50 points wide.
                pictureSize: Qt.size(50, 0)
                shimmering: false
                source: search.countryFlagUrl
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: width / 2
                color: "transparent"
                border.width: flag.activeFocus ? 2 : 0
                border.color: Theme.accent
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                cursorShape: Qt.PointingHandCursor
                onClicked: countryPanel.open()
            }
        }
    }

    // The chips of earlier searches, newest first.
    ListView {
        id: chips
        objectName: "historyChips"
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        height: count > 0 ? 26 : 0
        leftMargin: 12
        rightMargin: 12
        orientation: ListView.Horizontal
        spacing: 4
        clip: true
        model: search.history
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: Texts.get("Recent searches")

        add: Transition {
            enabled: root.animationsEnabled
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
        }
        displaced: Transition {
            enabled: root.animationsEnabled
            NumberAnimation { property: "x"; duration: 200 }
        }

        delegate: Rectangle {
            id: chip
            required property int index
            required property var text
            readonly property string chipText: text !== undefined && text !== null ? String(text) : ""
            objectName: "historyChip"
            height: 26
            width: chipRow.implicitWidth + 8
            radius: height / 2
            color: Theme.withAlpha(Theme.secondary, 0.2)

            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4

                Text {
                    id: chipLabel
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 5
                    width: Math.min(implicitWidth, 95)
                    text: chip.chipText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.font(12)
                    color: chipLabel.activeFocus ? Theme.accent : Theme.primary
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: chip.chipText
                    Accessible.onPressAction: search.chooseHistory(chip.index)
                    Keys.onReturnPressed: search.chooseHistory(chip.index)
                    Keys.onSpacePressed: search.chooseHistory(chip.index)
                    MouseArea {
                        anchors.fill: parent
                        onClicked: search.chooseHistory(chip.index)
                    }
                }
                Item {
                    id: chipDelete
                    objectName: "historyChipDelete"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: Texts.get("Delete") + ": " + chip.chipText
                    Accessible.onPressAction: search.deleteHistory(chip.index)
                    Keys.onReturnPressed: search.deleteHistory(chip.index)
                    Keys.onSpacePressed: search.deleteHistory(chip.index)
                    SymbolImage {
                        anchors.fill: parent
                        name: "x-circle-fill"
                        color: chipDelete.activeFocus ? Theme.accent : Theme.secondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: search.deleteHistory(chip.index)
                    }
                }
            }
        }
    }

    // A star that could not be stored.
    Text {
        id: saveMessage
        objectName: "searchSaveMessage"
        anchors.top: chips.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        visible: search.saveMessage !== ""
        text: search.saveMessage
        wrapMode: Text.Wrap
        font: Theme.font(12)
        color: Theme.alert
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    Item {
        id: content
        // The message takes room only while it shows. Its height stays its own: a wrapped text
        // whose height is bound to its implicit height or 0 lays out anew as it is sized (a
        // binding loop).
        anchors.top: saveMessage.visible ? saveMessage.bottom : chips.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // The first page is on its way: five placeholder rows.
        Column {
            objectName: "placeholderRows"
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            visible: search.state === "loading"
            Repeater {
                model: 5
                delegate: StationRow {
                    width: parent.width
                    placeholder: true
                    showImages: search.showImages
                    large: search.largeRows
                }
            }
        }

        ListView {
            id: results
            objectName: "stationList"
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            anchors.topMargin: -4
            visible: search.showsList
            clip: true
            model: search.stations
            currentIndex: -1
            keyNavigationEnabled: true
            reuseItems: true
            // Rows are made as they come into view, never ahead of it: a row made ahead between
            // frames may lose its place to a new search before it is done, and the list then
            // gives up a row the model no longer has ("DelegateModel::cancel: index out range").
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: Texts.get("Search")
            ScrollBar.vertical: ScrollBar {}

            // Shows the selected station in the middle when the list comes into view anew; its row
            // becomes the current one, where the keyboard goes on from.
            function showSelection() {
                if (!visible || search.selectedRow < 0)
                    return
                currentIndex = search.selectedRow
                positionViewAtIndex(search.selectedRow, ListView.Center)
            }
            // Once the change that shows the list is over: the rows made here may ask for the next
            // page, which changes the state that `visible` is bound to.
            onVisibleChanged: Qt.callLater(showSelection)

            delegate: StationRow {
                required property int index
                required property var model
                width: ListView.view.width
                stationName: model.name
                countryName: model.countryName
                logoUrl: model.logoUrl
                flagUrl: model.flagUrl
                badgeEngine: model.badgeEngine
                isFavorite: model.isFavorite
                isSelected: model.isSelected
                showImages: search.showImages
                large: search.largeRows
                focus: ListView.isCurrentItem
                onActivated: search.activate(index)
                onFavoriteToggled: search.toggleFavorite(index)
                onEngineChosen: engine => search.chooseEngine(index, engine)
                Component.onCompleted: search.rowShown(index)
                ListView.onReused: search.rowShown(index)
            }

            // While a further page loads, a progress row stands under the last station.
            footer: Item {
                width: results.width
                height: search.pageLoading ? 44 : 0
                BusyIndicator {
                    objectName: "pageProgress"
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: search.pageLoading
                    running: visible && root.animationsEnabled
                }
            }
        }

        BrowseNotice {
            objectName: "failureNotice"
            anchors.centerIn: parent
            width: parent.width
            visible: search.state === "failure"
            symbol: "database-exclamation"
            text: Texts.get("An Error Occurred")
            detail: search.failureText
            buttonText: Texts.get("Repeat")
            onButtonClicked: search.repeat()
        }

        BrowseNotice {
            objectName: "emptyNotice"
            anchors.centerIn: parent
            width: parent.width
            visible: search.state === "empty"
            symbol: "search"
            text: Texts.get("No Results Found")
        }
    }

    PopoverPanel {
        id: countryPanel
        objectName: "countryPanel"
        anchorItem: flag
        accessibleName: Texts.get("Search Country")
        width: Math.min(300, root.width - 16)
        // It hangs below the flag, as a popover from the flag does, and keeps the header and the
        // flag in sight: in the small size it is as high as the room below the flag allows.
        height: Math.min(400, root.height - (header.y + flag.y + flag.height) - 4 - edgeMargin)
        padding: 4

        CountryPicker {
            anchors.fill: parent
            viewModel: search.countryPicker
            animationsEnabled: root.animationsEnabled
            onChosen: countryPanel.close()
        }
    }
}
