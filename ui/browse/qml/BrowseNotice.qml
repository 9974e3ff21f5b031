import QtQuick
import Pellarin

// Stands in a list's place when it has nothing to show: a symbol and a text, with an optional
// button under them ("Repeat" after a failure, the add button of an empty list).
Item {
    id: notice

    property string symbol: "search"
    property string text
    // A second, smaller line under the text (what failed); none when empty.
    property string detail
    // The button's text; no button when empty.
    property string buttonText
    property string buttonSymbol
    signal buttonClicked()

    implicitHeight: column.implicitHeight + 24

    Accessible.role: Accessible.StaticText
    Accessible.name: detail === "" ? text : text + ". " + detail

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 10

        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            name: notice.symbol
            color: Theme.secondary
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: notice.text
            font: Theme.font(15, true)
            color: Theme.primary
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "noticeDetail"
            width: parent.width
            visible: notice.detail !== ""
            horizontalAlignment: Text.AlignHCenter
            text: notice.detail
            textFormat: Text.PlainText
            font: Theme.font(12)
            color: Theme.secondary
            wrapMode: Text.Wrap
        }

        BrowseButton {
            objectName: "noticeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: notice.buttonText !== ""
            text: notice.buttonText
            symbol: notice.buttonSymbol
            onClicked: notice.buttonClicked()
        }
    }
}
