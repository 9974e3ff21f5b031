import QtQuick
import QtQuick.Controls
import Pellarin

// One equaliser preset: a chip of the preset grid (its gain curve behind its bold title) or a row
// of the preset list (a round curve beside the title). Tinted to mark the preset in force, grown
// a little under the pointer. A preset of the listener's own has a context menu to rename or
// remove it. Picking is the screen's business: it listens to picked().
Item {
    id: chip

    required property EqualizerViewModel equalizer
    required property string title
    required property var gains
    required property bool selected
    required property bool isUser
    // The row form (true) or the chip form (false).
    property bool isLine: false
    property bool animationsEnabled: true

    signal picked()
    signal renameRequested()
    signal removeRequested()

    readonly property bool hovered: hover.hovered
    readonly property color tint: Theme.withAlpha(selected ? Theme.accent : Theme.secondary,
                                                  equalizer.tintOpacity(selected, hovered))

    scale: hovered ? 1.05 : 1.0
    Behavior on scale {
        enabled: chip.animationsEnabled
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: picked()
    Keys.onReturnPressed: picked()
    Keys.onSpacePressed: picked()
    Keys.onMenuPressed: openMenu()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            openMenu()
            event.accepted = true
        }
    }

    HoverHandler { id: hover }

    // The menu is made when first opened: a screen of chips shows none of them at first.
    property Menu menu: null
    function openMenu() {
        if (!isUser)
            return
        if (!menu)
            menu = menuComponent.createObject(chip)
        menu.popup(chip, chip.width / 2, chip.height / 2)
    }

    // Only the form shown is made.
    Loader {
        anchors.fill: parent
        sourceComponent: chip.isLine ? rowForm : chipForm
    }

    // Chip form.
    Component {
        id: chipForm

        Rectangle {
            radius: 14
            color: chip.tint

            GainCurve {
                anchors.fill: parent
                verticalInset: 8
                cornerRadius: 14
                gains: chip.gains
                color: Theme.withAlpha(Theme.primary, 0.1)
            }

            // Up to three lines between words (an own preset's title is a built-in one and "custom").
            // A title that needs more room than that is set smaller, down to 11 pixels; a single word
            // wider than the chip at that size is cut at its end.
            Text {
                objectName: "chipTitle"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                text: chip.title
                textFormat: Text.PlainText
                font: Theme.font(13, true)
                fontSizeMode: Text.Fit
                minimumPixelSize: 11
                color: Theme.primary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
            }
        }
    }

    // Row form: the tint reaches 20 points past the row, filling the list row.
    Component {
        id: rowForm

        Item {
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: -20
                anchors.rightMargin: -20
                color: chip.tint
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                GainCurve {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 30
                    circular: true
                    gains: chip.gains
                    color: Theme.withAlpha(Theme.primary, 0.1)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: chip.width - 48 - 8
                    padding: 4
                    text: chip.title
                    textFormat: Text.PlainText
                    font: Theme.font(13)
                    color: Theme.primary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Keyboard focus.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: 16
        visible: chip.activeFocus
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                chip.openMenu()
            else
                chip.picked()
        }
    }

    Component {
        id: menuComponent

        Menu {
            objectName: "presetMenu"
            background: Rectangle {
                implicitWidth: 170
                radius: 8
                color: Theme.background
                border.width: 1
                border.color: Theme.withAlpha(Theme.secondary, 0.25)
            }

            PresetMenuItem {
                objectName: "renameItem"
                text: Texts.get("Rename")
                symbol: "pencil-square"
                onTriggered: chip.renameRequested()
            }
            PresetMenuItem {
                objectName: "removeItem"
                text: Texts.get("Remove")
                symbol: "trash"
                destructive: true
                onTriggered: chip.removeRequested()
            }
        }
    }
}
