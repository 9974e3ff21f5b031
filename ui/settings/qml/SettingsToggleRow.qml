import QtQuick
import Pellarin

// A row of the settings list for one switch: its symbol in a 40-point column, then the switch with
// its title. At least 40 points high, 8 points of padding above and below.
Item {
    id: row

    property string symbol
    property string title
    property bool checked
    signal toggled(bool on)

    implicitHeight: Math.max(40, content.height + 16)

    Row {
        id: content
        y: 8
        width: parent.width
        spacing: 8

        Item {
            width: 40
            height: Math.max(switchControl.height, 22)
            SymbolImage {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: row.symbol
                color: Theme.primary
            }
        }

        SettingsSwitch {
            id: switchControl
            objectName: "settingsSwitch"
            width: parent.width - 48
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            checked: row.checked
            onToggled: {
                row.toggled(checked)
                // The setting answers through `row.checked`; keep following it.
                checked = Qt.binding(() => row.checked)
            }
        }
    }
}
