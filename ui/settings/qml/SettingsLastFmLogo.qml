import QtQuick
import Pellarin

// The Last.fm mark: its round symbol and the name in Last.fm's red.
Row {
    id: logo

    property real size: 16

    spacing: size / 4

    Accessible.role: Accessible.Graphic
    Accessible.name: "Last.fm"

    SymbolImage {
        anchors.verticalCenter: parent.verticalCenter
        width: logo.size
        height: logo.size
        name: "ic_lastfm"
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "last.fm"
        textFormat: Text.PlainText
        font: Theme.font(logo.size, true)
        color: Theme.lastFm
    }
}
