import QtQuick
import QtQuick.Controls
import Pellarin

// One row of a station list: favourite star, logo, name with the engine badge, country name and
// flag. It lights up under the pointer and, while it is the selection and the player buffers,
// shimmers. Without a station (`placeholder`) every part is a shimmering stand-in and the row does
// nothing. A click (`activated`) is the list's business; the star, the swipe and the context menu
// toggle the favourite, and the menu also sets the station's own engine.
FocusScope {
    id: row

    property bool placeholder: false
    property string stationName
    property string countryName
    property string logoUrl
    property string flagUrl
    property string badgeEngine
    property bool isFavorite: false
    property bool isSelected: false
    property bool showImages: true
    property bool large: true
    property color baseColor: Theme.background

    readonly property size logoSize: large ? Qt.size(90, 48) : Qt.size(70, 37)
    readonly property int flagSize: large ? 25 : 20
    readonly property bool hovered: !placeholder && hover.hovered

    signal activated()
    signal favoriteToggled()
    signal engineChosen(string engine)

    implicitHeight: Math.max(showImages ? logoSize.height : 0, nameBlock.height, 24) + 16
    activeFocusOnTab: !placeholder

    Accessible.role: Accessible.ListItem
    Accessible.name: placeholder ? Texts.get("LOADING") : stationName
    Accessible.selected: isSelected
    Accessible.onPressAction: if (!placeholder) activated()

    Keys.onReturnPressed: if (!placeholder) activated()
    Keys.onEnterPressed: if (!placeholder) activated()
    Keys.onSpacePressed: if (!placeholder) activated()
    Keys.onMenuPressed: openMenu(width / 2, height / 2)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            openMenu(width / 2, height / 2)
            event.accepted = true
        }
    }

    function openMenu(x, y) {
        if (!placeholder)
            menuComponent.createObject(row).popup(row, x, y)
    }

    HoverHandler { id: hover }

    SwipeState {
        id: swipe
        rowWidth: row.width
        leadingWidth: row.placeholder ? 0 : 60
        fullSwipeLeading: true
        onLeadingTriggered: row.favoriteToggled()
    }

    // A sideways mouse drag on the row, from the list that owns the pointer (see ReorderableList).
    function swipeMove(delta) {
        swipe.move(delta)
    }
    function swipeRelease() {
        swipe.release()
    }

    // The leading swipe action, revealed as the row slides aside.
    Rectangle {
        objectName: "swipeFavorite"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(0, swipe.offset)
        visible: swipe.offset > 0
        radius: 8
        color: "#2F7CF6"
        SymbolImage {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: row.isFavorite ? "star-fill" : "star"
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                swipe.close()
                row.favoriteToggled()
            }
        }
    }

    Item {
        id: slider
        x: swipe.offset
        width: parent.width
        height: parent.height

        // Hover layer, then the selection layer.
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.withAlpha(Theme.secondary, row.hovered || row.activeFocus ? 0.1 : 0)
        }
        Rectangle {
            anchors.fill: parent
            visible: !row.isSelected
            color: Theme.withAlpha(Theme.secondary, 0.01)
        }
        // The list's mark of its selected entry, in the accent colour.
        Rectangle {
            objectName: "selectionMark"
            anchors.fill: parent
            visible: row.isSelected && !row.placeholder
            radius: 8
            color: Theme.withAlpha(Theme.accent, Theme.isDark ? 0.3 : 0.18)
            border.width: 1
            border.color: Theme.withAlpha(Theme.accent, 0.6)
        }
        Rectangle {
            objectName: "bufferingHighlight"
            anchors.fill: parent
            radius: 8
            visible: row.isSelected && Player.isBuffering
            color: Theme.withAlpha(Theme.secondary, 0.3)
            Shimmer {
                anchors.fill: parent
                active: parent.visible
                baseColor: row.baseColor
            }
        }

        MouseArea {
            id: rowMouse
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            enabled: !row.placeholder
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

            // A sideways mouse drag swipes the row; an upright one stays the list's scroll.
            DragHandler {
                id: sidewaysDrag
                property real followedX: 0
                target: null
                yAxis.enabled: false
                enabled: !row.placeholder
                onActiveChanged: {
                    if (active)
                        followedX = 0
                    else
                        swipe.release()
                }
                onTranslationChanged: {
                    if (!active)
                        return
                    swipe.move(translation.x - followedX)
                    followedX = translation.x
                }
            }
        }

        WheelHandler {
            orientation: Qt.Horizontal
            enabled: !row.placeholder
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
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8

            Item {
                id: star
                objectName: "favoriteStar"
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                SymbolImage {
                    anchors.fill: parent
                    name: row.isFavorite && !row.placeholder ? "star-fill" : "star"
                    color: row.isFavorite && !row.placeholder ? Theme.primary : Theme.withAlpha(Theme.primary, 0.5)
                }
                Shimmer {
                    anchors.fill: parent
                    active: row.placeholder
                    baseColor: row.baseColor
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    enabled: !row.placeholder
                    onClicked: row.favoriteToggled()
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: row.isFavorite ? Texts.get("Remove from favorites") : Texts.get("Add to favorites")
                    Accessible.checked: row.isFavorite
                }
            }

            RemoteLogo {
                objectName: "stationLogo"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.showImages
                width: row.logoSize.width
                height: row.logoSize.height
                source: row.placeholder ? "" : row.logoUrl
                baseColor: row.baseColor
            }

            Item {
                id: nameBlock
                anchors.verticalCenter: parent.verticalCenter
                width: content.width - star.width - content.spacing
                       - (row.showImages ? row.logoSize.width + row.flagSize + 2 * content.spacing : 0)
                height: Math.max(nameText.implicitHeight, country.implicitHeight, 18)

                // The name has the room first; the country keeps at least its longest word, and
                // each wraps onto a second line at a word's end before it is cut.
                readonly property real badgeRoom: badge.visible ? badge.width + 4 : 0
                readonly property real countryRoom: Math.min(countryOneLine,
                                                             Math.max(countryWords.longest, width - nameOneLine - badgeRoom - 8))
                // Each text's width on one line, measured from its font. The texts' own implicit
                // widths are announced again whenever the widths given here lay them out anew,
                // which would make these bindings their own cause.
                readonly property real nameOneLine: oneLineWidth(nameMetrics, row.stationName)
                readonly property real countryOneLine: oneLineWidth(countryMetrics, row.countryName)

                // The glyphs' advance and a point for the last one's ink, which may reach beyond it.
                function oneLineWidth(metrics, text) {
                    return text === "" ? 0 : metrics.advanceWidth(text) + 1
                }

                FontMetrics {
                    id: nameMetrics
                    font: nameText.font
                }
                FontMetrics {
                    id: countryMetrics
                    font: country.font
                }
                QtObject {
                    id: countryWords
                    readonly property real longest: {
                        let widest = 0
                        for (const word of row.countryName.split(/\s+/))
                            widest = Math.max(widest, Math.ceil(countryMetrics.advanceWidth(word)) + 1)
                        return Math.min(widest, nameBlock.width * 0.45)
                    }
                }

                Text {
                    id: nameText
                    objectName: "stationName"
                    visible: !row.placeholder
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(parent.nameOneLine, parent.width - parent.countryRoom - parent.badgeRoom - 8)
                    text: row.stationName
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font: Theme.font(13)
                    color: Theme.primary
                }
                StationEngineBadge {
                    id: badge
                    anchors.left: nameText.right
                    anchors.leftMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    engine: row.placeholder ? "" : row.badgeEngine
                }
                Text {
                    id: country
                    objectName: "stationCountry"
                    visible: !row.placeholder
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.countryRoom
                    horizontalAlignment: Text.AlignRight
                    text: row.countryName
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font: Theme.font(10)
                    color: Theme.secondary
                }
                // The placeholder's "LOADING", drawn as a block.
                Rectangle {
                    visible: row.placeholder
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(parent.width * 0.6, 90)
                    height: 12
                    radius: 6
                    color: Theme.withAlpha(Theme.secondary, 0.3)
                    Shimmer {
                        anchors.fill: parent
                        active: row.placeholder
                        baseColor: row.baseColor
                    }
                }
            }

            RemoteLogo {
                objectName: "stationFlag"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.showImages
                width: row.flagSize
                height: row.flagSize
                round: true
                // Flags are asked for 50 points wide.
                pictureSize: Qt.size(50, 0)
                source: row.placeholder ? "" : row.flagUrl
                baseColor: row.baseColor
            }
        }
    }

    Component {
        id: menuComponent

        RowMenu {
            objectName: "stationMenu"

            ThemedMenuItem {
                text: row.isFavorite ? Texts.get("Remove from favorites") : Texts.get("Add to favorites")
                icon.source: row.isFavorite ? "qrc:/qt/qml/Pellarin/icons/star-fill.svg"
                                            : "qrc:/qt/qml/Pellarin/icons/star.svg"
                onTriggered: row.favoriteToggled()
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
