import QtQuick
import Pellarin

// Tab 1: the equaliser. The twelve bands of the preset in force with their gains, the volume row,
// and every preset (the listener's own first, then the built-in ones) as a grid of chips or a list
// of rows. When the engine in use has no equaliser, only the volume row and a note show.
// Everything the screen decides lives in its EqualizerViewModel; this file lays it out.
Item {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Equalizer")

    EqualizerViewModel {
        id: equalizerModel
    }

    // The bands and the volume row, drawn above the presets.
    Column {
        id: controls
        objectName: "equalizerControls"
        z: 100
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        Item {
            id: bandPanel
            objectName: "bandPanel"
            visible: equalizerModel.equalizerAvailable
            width: parent.width
            height: visible ? equalizerModel.bandPanelHeight + 32 : 0

            Rectangle {
                anchors.fill: parent
                anchors.margins: 8
                radius: 14
                color: Theme.withAlpha(Theme.secondary, 0.07)
            }

            Row {
                id: bands
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8

                Repeater {
                    model: equalizerModel.bandLabels.length

                    delegate: Column {
                        id: bandColumn
                        required property int index
                        width: (bands.width - bands.spacing * 11) / 12
                        height: bands.height
                        spacing: 8

                        Text {
                            objectName: "gainLabel"
                            x: -6
                            width: bandColumn.width + 12
                            text: equalizerModel.gainLabels[bandColumn.index]
                            font: Theme.font(8)
                            color: Theme.primary
                            horizontalAlignment: Text.AlignHCenter
                            maximumLineCount: 1
                            Accessible.ignored: true
                        }

                        EqualizerBandControl {
                            objectName: "band" + bandColumn.index
                            width: bandColumn.width
                            height: bandColumn.height - 2 * bandColumn.spacing - 12 - 14
                            equalizer: equalizerModel
                            band: bandColumn.index
                            position: equalizerModel.levels[bandColumn.index]
                            bandLabel: equalizerModel.bandLabels[bandColumn.index]
                            gainLabel: equalizerModel.gainLabels[bandColumn.index]
                            animationsEnabled: root.animationsEnabled
                        }

                        Text {
                            x: -6
                            width: bandColumn.width + 12
                            height: 14
                            text: equalizerModel.bandLabels[bandColumn.index]
                            font: Theme.font(9, true)
                            color: Theme.primary
                            horizontalAlignment: Text.AlignHCenter
                            maximumLineCount: 1
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }

        // The volume row, with 8 points on either side.
        VolumeView {
            objectName: "equalizerVolume"
            x: 8
            width: parent.width - 16
            height: 40
            animationsEnabled: root.animationsEnabled
        }

        // A change of the listener's presets that could not be stored.
        Text {
            objectName: "presetSaveMessage"
            x: 16
            width: parent.width - 32
            visible: equalizerModel.saveMessage !== ""
            text: equalizerModel.saveMessage
            wrapMode: Text.Wrap
            font: Theme.font(12)
            color: Theme.alert
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    EqualizerUnavailable {
        objectName: "equalizerUnavailable"
        visible: !equalizerModel.equalizerAvailable
        description: equalizerModel.unavailableDescription
        anchors.top: controls.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    EqualizerPresetArea {
        id: presetArea
        objectName: "presetArea"
        visible: equalizerModel.equalizerAvailable
        z: 1
        anchors.top: controls.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        equalizer: equalizerModel
        animationsEnabled: root.animationsEnabled
        onRenameRequested: (row, anchor) => renamePanel.openFor(row, anchor)
    }

    // The rename form, made when first asked for: the screen's first frame has no use for it.
    QtObject {
        id: renamePanel
        objectName: "renamePanel"

        property PresetRenamePanel panel: null

        function openFor(row, anchor) {
            if (!panel)
                panel = renamePanelComponent.createObject(root, { equalizer: equalizerModel })
            panel.openFor(row, anchor)
        }
    }
    Component {
        id: renamePanelComponent
        PresetRenamePanel {}
    }
}
