import QtQuick
import QtQuick.Controls
import Pellarin

// Tab 5: the listener's own stations, or the form that adds or edits one. A click starts a
// station; dragging reorders; swipes and the context menu edit, delete and set the engine.
Item {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("My stations")

    OwnStationsViewModel {
        id: own
        mainView: root.viewModel
    }

    Loader {
        id: formLoader
        anchors.fill: parent
        active: own.showingForm
        sourceComponent: OwnStationForm {
            model: own.form
            animationsEnabled: root.animationsEnabled
        }
    }

    Item {
        id: listPage
        anchors.fill: parent
        visible: !own.showingForm

        Item {
            id: addRow
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            height: own.isEmpty ? 0 : addButton.height + 8
            visible: !own.isEmpty
            BrowseButton {
                id: addButton
                objectName: "addStation"
                anchors.right: parent.right
                text: Texts.get("add_radio_station")
                symbol: "plus-circle-fill"
                onClicked: own.addStation()
            }
        }

        TipView {
            id: reorderTip
            objectName: "reorderTip"
            anchors.top: addRow.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            tipId: "ReorderTip"
            visible: eligible && !own.isEmpty
        }

        // A removal or move that could not be stored.
        Text {
            id: saveMessage
            objectName: "ownStationsSaveMessage"
            anchors.top: reorderTip.bottom
            anchors.topMargin: visible ? 8 : 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            visible: own.saveMessage !== ""
            height: visible ? implicitHeight : 0
            text: own.saveMessage
            wrapMode: Text.Wrap
            font: Theme.font(12)
            color: Theme.alert
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        ReorderableList {
            id: list
            objectName: "ownStationList"
            anchors.top: saveMessage.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            visible: !own.isEmpty
            clip: true
            model: own.stations
            rowIdRole: "rowId"
            currentIndex: -1
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: Texts.get("My stations")
            ScrollBar.vertical: ScrollBar {}
            onMoveRequested: (sources, destination) => own.move(sources, destination)

            moveDisplaced: Transition {
                enabled: root.animationsEnabled
                NumberAnimation { property: "y"; duration: 180 }
            }

            delegate: OwnStationRow {
                required property int index
                required property var model
                width: ListView.view.width
                opacity: list.rowOpacity(model.rowId)
                stationName: model.stationName
                logoUrl: model.logoUrl
                hasIds: model.hasIds
                badgeEngine: model.badgeEngine
                isSelected: model.isSelected
                showImages: own.showImages
                large: own.largeRows
                focus: ListView.isCurrentItem
                onActivated: own.activate(index)
                onEditRequested: own.edit(index)
                onDeleteRequested: own.remove(index)
                onEngineChosen: engine => own.chooseEngine(index, engine)
                Keys.onUpPressed: event => {
                    if ((event.modifiers & Qt.AltModifier) && index > 0) {
                        own.move([index], index - 1)
                        list.currentIndex = index - 1
                    } else {
                        event.accepted = false
                    }
                }
                Keys.onDownPressed: event => {
                    if ((event.modifiers & Qt.AltModifier) && index < list.count - 1) {
                        own.move([index], index + 2)
                        list.currentIndex = index + 1
                    } else {
                        event.accepted = false
                    }
                }
            }
        }

        BrowseNotice {
            objectName: "emptyNotice"
            anchors.centerIn: parent
            width: parent.width
            visible: own.isEmpty
            symbol: "database-exclamation"
            text: Texts.get("The list is empty")
            buttonText: Texts.get("add_radio_station")
            buttonSymbol: "plus-circle-fill"
            onButtonClicked: own.addStation()
        }
    }
}
