import QtQuick
import Pellarin

// The account row: the account's state as a symbol, the row's title with a sign-in hint until
// signed in, the signed-in name and a chevron. The screen opens the account panel on activation.
Item {
    id: row

    required property AccountModel account
    property bool animationsEnabled: true
    signal activated()

    implicitHeight: Math.max(40, texts.height) + 16
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: Texts.get("menu_profile")
    Accessible.description: account.username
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
            objectName: "accountStateSymbol"
            anchors.centerIn: parent
            width: 26
            height: 26
            name: row.account.rowSymbol
            color: row.account.rowAlert ? Theme.alert : Theme.accent
        }
        Shimmer {
            anchors.fill: stateSymbol
            active: row.account.rowLoading && row.animationsEnabled
        }
    }

    Column {
        id: texts
        anchors.left: symbolColumn.right
        anchors.leftMargin: 8
        anchors.right: nameText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            text: Texts.get("menu_profile")
            font: Theme.font(13)
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "accountHint"
            width: parent.width
            visible: row.account.rowShowsHint
            text: Texts.get("Sign in to sync favorite radio stations across apps.")
            font: Theme.font(11)
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }

    Text {
        id: nameText
        objectName: "accountName"
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width * 0.4)
        text: row.account.username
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
