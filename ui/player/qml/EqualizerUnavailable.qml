import QtQuick
import Pellarin

// In place of the bands and presets when the engine in use has no equaliser: a symbol, a title
// and a description (the view model's, which says where the engine was chosen), centred.
Item {
    id: panel

    property string description

    Accessible.role: Accessible.StaticText
    Accessible.name: Texts.get("equalizer_not_available_title")
    Accessible.description: panel.description

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 8

        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            name: "soundwave"
            color: Theme.secondary
        }

        Text {
            width: parent.width
            text: Texts.get("equalizer_not_available_title")
            font: Theme.font(17, true)
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Text {
            width: parent.width
            objectName: "equalizerUnavailableDescription"
            text: panel.description
            font: Theme.font(12)
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
