import QtQuick
import Pellarin

// The engine for all stations: a symbol, the title with its description, and a menu button showing
// the current engine. The menu lists the three engines; a pick always writes the setting and
// restarts the current station.
Item {
    id: row

    required property SettingsViewModel settings

    // Where the menu button beside the texts would leave them too little room for their longer
    // words (the small size, longer languages), it goes below them.
    readonly property bool stacked: width - symbolColumn.width - 16 - menuButton.implicitWidth < 160

    implicitHeight: stacked ? texts.height + 8 + menuButton.height + 16
                            : Math.max(40, Math.max(texts.height, menuButton.height) + 16)

    Item {
        id: symbolColumn
        width: 40
        height: parent.height
        SymbolImage {
            anchors.centerIn: parent
            width: 22
            height: 22
            name: "house"
            color: Theme.primary
        }
    }

    Column {
        id: texts
        anchors.left: symbolColumn.right
        anchors.leftMargin: 8
        anchors.right: row.stacked ? parent.right : menuButton.left
        anchors.rightMargin: 8
        y: row.stacked ? 8 : (row.height - height) / 2
        spacing: 2

        Text {
            width: parent.width
            text: Texts.get("only_alter_player")
            font: Theme.font(13)
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: Texts.get("only_alter_player_description")
            font: Theme.font(11)
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }

    Rectangle {
        id: menuButton
        objectName: "engineMenuButton"
        x: row.stacked ? texts.x : row.width - width
        y: row.stacked ? texts.y + texts.height + 8 : (row.height - height) / 2
        implicitWidth: menuLabel.implicitWidth + 16
        implicitHeight: 28
        width: implicitWidth
        height: implicitHeight
        radius: 7
        color: Theme.withAlpha(Theme.secondary, menuArea.containsMouse ? 0.28 : 0.16)
        border.width: activeFocus ? 2 : 0
        border.color: Theme.accent
        activeFocusOnTab: true

        Accessible.role: Accessible.ButtonMenu
        Accessible.name: Texts.get("only_alter_player") + ": " + row.settings.engineTitle
        Accessible.onPressAction: enginePanel.open()
        Keys.onReturnPressed: enginePanel.open()
        Keys.onEnterPressed: enginePanel.open()
        Keys.onSpacePressed: enginePanel.open()

        Row {
            id: menuLabel
            anchors.centerIn: parent
            spacing: 6
            SettingsEngineBadge {
                anchors.verticalCenter: parent.verticalCenter
                letter: row.settings.engineLetter
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.settings.engineTitle
                textFormat: Text.PlainText
                font: Theme.font(12, true)
                color: Theme.primary
            }
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                name: "chevron-down"
                color: Theme.secondary
            }
        }

        MouseArea {
            id: menuArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: enginePanel.open()
        }
    }

    PopoverPanel {
        id: enginePanel
        objectName: "enginePanel"
        anchorItem: menuButton
        accessibleName: Texts.get("only_alter_player")
        onClosed: menuButton.forceActiveFocus()

        Column {
            spacing: 2

            Repeater {
                model: row.settings.engineEntries

                delegate: Rectangle {
                    id: entry

                    required property var modelData
                    required property int index

                    objectName: "engineEntry" + index
                    width: Math.max(180, entryRow.implicitWidth + 16)
                    height: 30
                    radius: 6
                    color: activeFocus || entryArea.containsMouse ? Theme.withAlpha(Theme.accent, 0.18) : "transparent"
                    activeFocusOnTab: true
                    focus: index === 0

                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.title
                    Accessible.onPressAction: entry.pick()
                    Keys.onReturnPressed: entry.pick()
                    Keys.onEnterPressed: entry.pick()
                    Keys.onSpacePressed: entry.pick()
                    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus()
                    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus()

                    function pick() {
                        enginePanel.close()
                        row.settings.pickEngine(index)
                    }

                    Row {
                        id: entryRow
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        SettingsEngineBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            letter: entry.modelData.letter
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.title
                            textFormat: Text.PlainText
                            font: Theme.font(13)
                            color: Theme.primary
                        }
                    }

                    MouseArea {
                        id: entryArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: entry.pick()
                    }
                }
            }
        }
    }
}
