import QtQuick
import Pellarin

// The Last.fm row: the link state as a symbol, the Last.fm mark with a caption while automatic
// scrobbling is on, the linked user's name and a chevron. The screen opens the Last.fm panel on
// activation (and starts a link each time the row comes into view unlinked).
Item {
    id: row

    required property LastFmModel lastFm
    property bool animationsEnabled: true
    signal activated()

    implicitHeight: Math.max(40, texts.height) + 16
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: "Last.fm"
    Accessible.description: lastFm.userName
    Accessible.onPressAction: row.activated()
    Keys.onReturnPressed: row.activated()
    Keys.onEnterPressed: row.activated()
    Keys.onSpacePressed: row.activated()

    SettingsRowHighlight { anchors.fill: parent; hovered: area.containsMouse; focused: row.activeFocus }

    Item {
        id: symbolColumn
        width: 40
        height: parent.height
        SymbolImage {
            id: stateSymbol
            objectName: "lastFmStateSymbol"
            anchors.centerIn: parent
            width: 26
            height: 26
            name: row.lastFm.rowSymbol
            color: row.lastFm.rowAlert ? Theme.alert : Theme.accent
        }
        Shimmer {
            anchors.fill: stateSymbol
            active: row.lastFm.rowLoading && row.animationsEnabled
        }
    }

    Column {
        id: texts
        anchors.left: symbolColumn.right
        anchors.leftMargin: 8
        anchors.right: nameText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        SettingsLastFmLogo {
            size: 15
        }
        Text {
            objectName: "scrobblingCaption"
            width: parent.width
            visible: row.lastFm.autoScrobbling
            text: Texts.get("automatic_autoscrobble_info")
            font: Theme.font(11)
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }

    Text {
        id: nameText
        objectName: "lastFmName"
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width * 0.4)
        text: row.lastFm.content === LastFmModel.Linked ? row.lastFm.userName : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.font(13, true)
        color: Theme.primary
    }

    SymbolImage {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        name: "chevron-right"
        color: Theme.secondary
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activated()
    }
}
