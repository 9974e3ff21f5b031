import QtQuick
import QtQuick.Controls
import Pellarin

// One of the listener's own stations: its logo (the stored file), its name and the engine badge.
// It lights up under the pointer and while it is the selection (shimmering while the player
// buffers). Swiping reveals edit (leading, also by a full swipe) and delete (trailing); the context
// menu offers both and the station's own engine.
FocusScope {
    id: row

    property string stationName
    property string logoUrl
    property bool hasIds: true
    property string badgeEngine
    property bool isSelected: false
    property bool showImages: true
    property bool large: true
    property color baseColor: Theme.background

    readonly property size logoSize: large ? Qt.size(90, 48) : Qt.size(70, 37)

    signal activated()
    signal editRequested()
    signal deleteRequested()
    signal engineChosen(string engine)

    implicitHeight: (showImages ? logoSize.height + (hasIds ? 0 : 24) : 24) + 16
    activeFocusOnTab: true

    Accessible.role: Accessible.ListItem
    Accessible.name: stationName
    Accessible.selected: isSelected
    Accessible.onPressAction: activated()

    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onSpacePressed: activated()
    Keys.onDeletePressed: deleteRequested()
    Keys.onMenuPressed: openMenu(width / 2, height / 2)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            openMenu(width / 2, height / 2)
            event.accepted = true
        }
    }

    HoverHandler { id: hover }

    SwipeState {
        id: swipe
        rowWidth: row.width
        leadingWidth: 60
        trailingWidth: 60
        fullSwipeLeading: true
        onLeadingTriggered: row.editRequested()
    }

    // A sideways mouse drag on the row, from the list that owns the pointer (see ReorderableList).
    function swipeMove(delta) {
        swipe.move(delta)
    }
    function swipeRelease() {
        swipe.release()
    }

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(0, swipe.offset)
        visible: swipe.offset > 0
        radius: 8
        color: "#2F7CF6"
        SymbolImage { anchors.centerIn: parent; width: 18; height: 18; name: "pencil-square"; color: "white" }
        MouseArea {
            anchors.fill: parent
            onClicked: { swipe.close(); row.editRequested() }
        }
    }
    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(0, -swipe.offset)
        visible: swipe.offset < 0
        radius: 8
        color: "#E5483B"
        SymbolImage { anchors.centerIn: parent; width: 18; height: 18; name: "trash"; color: "white" }
        MouseArea {
            anchors.fill: parent
            onClicked: { swipe.close(); row.deleteRequested() }
        }
    }

    Item {
        x: swipe.offset
        width: parent.width
        height: parent.height

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.withAlpha(Theme.secondary, hover.hovered || row.activeFocus ? 0.1 : 0)
        }
        Rectangle {
            anchors.fill: parent
            radius: row.isSelected ? 8 : 0
            color: Theme.withAlpha(Theme.secondary, row.isSelected ? 0.3 : 0.01)
            Shimmer {
                anchors.fill: parent
                active: row.isSelected && Player.isBuffering
                baseColor: row.baseColor
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton)
                    row.openMenu(mouse.x, mouse.y)
                else if (swipe.offset !== 0)
                    swipe.close()
                else {
                    row.forceActiveFocus()
                    row.activated()
                }
            }
        }

        WheelHandler {
            orientation: Qt.Horizontal
            onWheel: event => {
                const delta = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 4
                if (delta === 0) {
                    event.accepted = false
                    return
                }
                swipe.move(delta)
                settleSwipe.restart()
            }
        }
        Timer {
            id: settleSwipe
            interval: 180
            onTriggered: swipe.release()
        }

        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 8
            spacing: 8

            Item {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.showImages
                width: row.logoSize.width
                height: row.logoSize.height + (row.hasIds ? 0 : 24)

                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: row.hasIds ? 0 : 12
                    anchors.bottomMargin: row.hasIds ? 0 : 12
                    visible: logo.status !== Image.Ready
                    radius: 8
                    color: Theme.withAlpha(Theme.secondary, row.hasIds ? 0.15 : 0.25)
                    SymbolImage {
                        anchors.centerIn: parent
                        width: Math.min(parent.width, parent.height) * 0.7
                        height: width
                        name: "placeholder"
                        color: Theme.withAlpha(Theme.secondary, 0.6)
                    }
                }
                Image {
                    id: logo
                    objectName: "ownStationLogo"
                    anchors.fill: parent
                    // Rounded by 8 in the decoded picture, not by an effect.
                    source: RoundedPictures.pictureAddress(row.logoUrl, 8, Qt.size(width, height))
                    asynchronous: true
                    cache: false
                    fillMode: Image.Stretch
                    // In points: the image scales it by the screen's pixel ratio.
                    sourceSize: row.logoSize
                    visible: status === Image.Ready
                }
            }

            Text {
                id: nameText
                objectName: "ownStationName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - (row.showImages ? row.logoSize.width + 8 : 0) - 24)
                text: row.stationName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.font(13)
                color: Theme.primary
            }
            StationEngineBadge {
                anchors.verticalCenter: parent.verticalCenter
                engine: row.badgeEngine
            }
        }
    }

    function openMenu(x, y) {
        menuComponent.createObject(row).popup(row, x, y)
    }

    Component {
        id: menuComponent

        RowMenu {
            objectName: "ownStationMenu"

            ThemedMenuItem {
                text: Texts.get("button_edit")
                icon.source: "qrc:/qt/qml/Pellarin/icons/pencil-square.svg"
                onTriggered: row.editRequested()
            }
            ThemedMenuItem {
                text: Texts.get("button_delete")
                icon.source: "qrc:/qt/qml/Pellarin/icons/trash.svg"
                icon.color: "#E5483B"
                onTriggered: row.deleteRequested()
            }
            MenuSeparator {}
            ThemedMenuItem {
                text: Texts.get("section_playback_mode")
                enabled: false
            }
            EngineMenuItem {
                engine: "cbPlayer"
                onTriggered: row.engineChosen(engine)
            }
            EngineMenuItem {
                engine: "asPlayer"
                onTriggered: row.engineChosen(engine)
            }
            EngineMenuItem {
                engine: "frPlayer"
                onTriggered: row.engineChosen(engine)
            }
            ThemedMenuItem {
                text: Texts.get("reset_type_player")
                icon.source: "qrc:/qt/qml/Pellarin/icons/arrow-counterclockwise.svg"
                onTriggered: row.engineChosen("")
            }
        }
    }
}
