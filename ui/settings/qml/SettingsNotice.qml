import QtQuick
import Pellarin

// A short note in a panel: a symbol and a sentence in plain words.
Row {
    id: notice

    property string text
    property string symbol: "info-circle"
    property color color: Theme.secondary

    visible: text !== ""
    spacing: 8

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    SymbolImage {
        width: 14
        height: 14
        y: 2
        name: notice.symbol
        color: notice.color
    }
    Text {
        width: notice.width - 22
        text: notice.text
        textFormat: Text.PlainText
        font: Theme.font(11)
        color: notice.color
        wrapMode: Text.Wrap
    }
}
