import QtQuick
import QtQuick.Controls
import Pellarin

// The track history in a panel of 350 x 400 points (smaller where the window is). The history view
// itself belongs to the browsing screens; it is made each time the panel opens.
PopoverPanel {
    id: panel

    property url historyUrl
    property bool shown: false
    signal dismissed()

    objectName: "trackHistoryPanel"
    accessibleName: Texts.get("Track playback history")
    implicitWidth: 350
    implicitHeight: 400

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: dismissed()

    contentItem: Item {
        objectName: "trackHistoryContent"

        Loader {
            anchors.fill: parent
            active: panel.visible && panel.historyUrl.toString() !== ""
            source: panel.historyUrl
        }

        Column {
            anchors.centerIn: parent
            visible: panel.historyUrl.toString() === ""
            spacing: 10
            SymbolImage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36
                name: "clock-fill"
                color: Theme.secondary
            }
            Text {
                text: Texts.get("Track playback history")
                font: Theme.font(13, true)
                color: Theme.primary
            }
        }
    }
}
