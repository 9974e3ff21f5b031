import QtQuick
import Pellarin

// The presets of the equaliser screen, scrolling: the listener's own first (newest first), then
// the built-in ones, as a grid of chips or, with `display_eq_as_row`, as a list of rows. When a
// form is first shown it centres the preset in force.
Flickable {
    id: area

    required property EqualizerViewModel equalizer
    property bool animationsEnabled: true

    // The listener asked to rename the preset at `row` of their own, shown by `anchor`.
    signal renameRequested(int row, Item anchor)

    readonly property bool rows: equalizer.displayAsRows
    readonly property real gridWidth: width - 16
    readonly property real chipWidth: equalizer.chipWidth(gridWidth)
    readonly property int chipColumns: equalizer.chipColumns(gridWidth)

    clip: true
    contentWidth: width
    contentHeight: content.height
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: Texts.get("equalizer_presets")

    // Until the listener scrolls, the centring follows the area's own size as the screen settles.
    property bool keepCentred: true
    onMovementStarted: keepCentred = false
    onHeightChanged: if (keepCentred) Qt.callLater(centreCurrentPreset)
    onRowsChanged: {
        keepCentred = true
        Qt.callLater(centreCurrentPreset)
    }
    Component.onCompleted: Qt.callLater(centreCurrentPreset)

    // Scrolls, without animation, so the preset in force sits in the middle.
    function centreCurrentPreset() {
        let item = null
        if (equalizer.selectedUserRow >= 0)
            item = userPresets.itemAt(equalizer.selectedUserRow)
        else if (equalizer.selectedSystemRow >= 0)
            item = systemPresets.itemAt(equalizer.selectedSystemRow)
        if (!item)
            return
        userGrid.forceLayout()
        systemGrid.forceLayout()
        content.forceLayout()
        const top = item.mapToItem(content, 0, 0).y
        const wanted = top + item.height / 2 - height / 2
        contentY = Math.max(0, Math.min(wanted, contentHeight - height))
    }

    Column {
        id: content
        width: area.width
        topPadding: 8
        bottomPadding: 8

        Grid {
            id: userGrid
            x: area.rows ? 20 : 8
            columns: area.rows ? 1 : area.chipColumns
            spacing: area.rows ? 0 : 8
            bottomPadding: userPresets.count > 0 ? spacing : 0

            move: Transition {
                enabled: area.animationsEnabled
                NumberAnimation { properties: "x,y"; duration: 250; easing.type: Easing.InOutQuad }
            }
            add: Transition {
                enabled: area.animationsEnabled
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.InOutQuad }
            }

            Repeater {
                id: userPresets
                model: area.equalizer.userPresets

                delegate: PresetChip {
                    id: userChip
                    required property int index
                    objectName: "userPreset" + index
                    width: area.rows ? area.width - 40 : area.chipWidth
                    // A row as tall as its round curve and a little air; a chip 2 : 1.
                    height: area.rows ? 40 : area.chipWidth / 2
                    equalizer: area.equalizer
                    isLine: area.rows
                    animationsEnabled: area.animationsEnabled
                    onPicked: area.equalizer.selectUserPreset(index)
                    onRenameRequested: area.renameRequested(index, userChip)
                    onRemoveRequested: area.equalizer.deleteUserPreset(index)
                }
            }
        }

        Grid {
            id: systemGrid
            x: area.rows ? 20 : 8
            columns: area.rows ? 1 : area.chipColumns
            spacing: area.rows ? 0 : 8

            Repeater {
                id: systemPresets
                model: area.equalizer.systemPresets

                delegate: PresetChip {
                    required property int index
                    objectName: "systemPreset" + index
                    // Built-in presets keep a 2 : 1 shape in both forms.
                    width: area.rows ? area.width - 40 : area.chipWidth
                    height: width / 2
                    equalizer: area.equalizer
                    isLine: area.rows
                    animationsEnabled: area.animationsEnabled
                    onPicked: area.equalizer.selectSystemPreset(index)
                }
            }
        }
    }
}
