import QtQuick
import Pellarin

// One country of the picker: its flag and name; without a country a shimmering stand-in.
Item {
    id: row

    property bool placeholder: false
    property string countryName
    property string countryFlagUrl
    property bool selected: false
    property bool focused: false
    property bool showImages: true
    signal clicked()

    implicitHeight: Math.max(25, nameText.implicitHeight) + 16

    Accessible.role: Accessible.ListItem
    Accessible.name: placeholder ? Texts.get("LOADING") : countryName
    Accessible.selected: selected
    Accessible.onPressAction: if (!placeholder) clicked()

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 8
        color: row.selected ? Theme.withAlpha(Theme.accent, 0.2)
                            : Theme.withAlpha(Theme.secondary, mouse.containsMouse || row.focused ? 0.1 : 0)
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 8
        spacing: 8

        RemoteLogo {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.showImages || row.placeholder
            width: 25
            height: 25
            round: true
            // Flags are asked for 50 points wide.
            pictureSize: Qt.size(50, 0)
            source: row.placeholder ? "" : row.countryFlagUrl
        }
        Text {
            id: nameText
            visible: !row.placeholder
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 33
            text: row.countryName
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(13)
            color: Theme.primary
        }
        Rectangle {
            visible: row.placeholder
            anchors.verticalCenter: parent.verticalCenter
            width: 90
            height: 12
            radius: 6
            color: Theme.withAlpha(Theme.secondary, 0.3)
            Shimmer { anchors.fill: parent; active: row.placeholder }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: !row.placeholder
        onClicked: row.clicked()
    }
}
