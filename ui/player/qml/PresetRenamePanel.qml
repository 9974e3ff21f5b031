import QtQuick
import QtQuick.Controls
import Pellarin

// The rename form of a preset of the listener's own: a field that keeps at most 30 characters,
// "Save" (an empty field keeps the preset's title) and "Cancel" (the field goes back to the title).
PopoverPanel {
    id: panel

    required property EqualizerViewModel equalizer
    // The row of the preset in the listener's list.
    property int row: -1

    accessibleName: Texts.get("Rename")

    // Opens the form for the preset at `presetRow`, below `anchor`.
    function openFor(presetRow, anchor) {
        row = presetRow
        anchorItem = anchor
        field.text = equalizer.userPresetTitle(presetRow)
        open()
        field.forceActiveFocus()
        field.selectAll()
    }

    function save() {
        field.text = equalizer.renameUserPreset(row, field.text)
        close()
    }

    function cancel() {
        field.text = equalizer.userPresetTitle(row)
        close()
    }

    contentItem: Column {
        spacing: 10
        width: 240

        Text {
            text: Texts.get("Rename")
            font: Theme.font(13, true)
            color: Theme.primary
        }

        TextField {
            id: field
            objectName: "renameField"
            width: parent.width
            placeholderText: Texts.get("Enter new name")
            color: Theme.primary
            placeholderTextColor: Theme.secondary
            font: Theme.font(13)
            Accessible.name: Texts.get("Enter new name")
            background: Rectangle {
                radius: 6
                color: Theme.textBackground
                border.width: 1
                border.color: field.activeFocus ? Theme.accent : Theme.withAlpha(Theme.secondary, 0.3)
            }
            onTextEdited: {
                const limited = panel.equalizer.limitedName(text)
                if (limited !== text) {
                    const cursor = Math.min(cursorPosition, limited.length)
                    text = limited
                    cursorPosition = cursor
                }
            }
            Keys.onReturnPressed: panel.save()
            Keys.onEnterPressed: panel.save()
        }

        Row {
            anchors.right: parent.right
            spacing: 8

            PresetPanelButton {
                objectName: "renameCancel"
                text: Texts.get("Cancel")
                onClicked: panel.cancel()
            }
            PresetPanelButton {
                objectName: "renameSave"
                text: Texts.get("Save")
                prominent: true
                onClicked: panel.save()
            }
        }
    }
}
