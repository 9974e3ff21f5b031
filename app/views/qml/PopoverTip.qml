import QtQuick
import Pellarin

// A one-time hint in a small panel below the control it explains (its arrow on the top edge): the
// tip's symbol, title and message, its action buttons, and a close button. It opens while `shown`
// holds; closing it by hand (the close button, Escape or a click outside) is told through
// closedByListener, and the owner then closes the tip for good.
PopoverPanel {
    id: tipPanel

    required property string tipId
    property bool shown: false
    readonly property var tip: Tips.revision >= 0 ? Tips.tip(tipId) : ({})

    signal closedByListener()

    accessibleName: tip.title !== undefined ? tip.title : ""
    width: Math.min(280, parent ? parent.width - 2 * edgeMargin : 280)

    // Opened once the screen around it has been laid out, so it stands below its control.
    onShownChanged: shown ? Qt.callLater(openIfShown) : close()
    Component.onCompleted: if (shown) Qt.callLater(openIfShown)
    function openIfShown() { if (shown) open() }
    onClosed: if (shown) closedByListener()

    Row {
        width: tipPanel.availableWidth
        spacing: 10

        SymbolImage {
            width: 24
            height: 24
            name: tipPanel.tip.image !== undefined ? tipPanel.tip.image : ""
            color: Theme.accent
        }

        Column {
            width: parent.width - 24 - closeButton.width - 2 * parent.spacing
            spacing: 4

            Text {
                width: parent.width
                text: tipPanel.tip.title !== undefined ? tipPanel.tip.title : ""
                textFormat: Text.PlainText
                font: Theme.font(13, true)
                color: Theme.primary
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: tipPanel.tip.message !== undefined ? tipPanel.tip.message : ""
                textFormat: Text.PlainText
                font: Theme.font(12)
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
            Repeater {
                model: tipPanel.tip.actions !== undefined ? tipPanel.tip.actions : []
                delegate: Text {
                    required property var modelData
                    text: modelData.title
                    textFormat: Text.PlainText
                    font: Theme.font(12, true)
                    color: activeFocus ? Theme.primary : Theme.accent
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title
                    Accessible.onPressAction: Tips.performAction(tipPanel.tipId, modelData.id)
                    Keys.onReturnPressed: Tips.performAction(tipPanel.tipId, modelData.id)
                    Keys.onSpacePressed: Tips.performAction(tipPanel.tipId, modelData.id)
                    MouseArea {
                        anchors.fill: parent
                        onClicked: Tips.performAction(tipPanel.tipId, parent.modelData.id)
                    }
                }
            }
        }

        Item {
            id: closeButton
            width: 16
            height: 16
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: Texts.get("Close")
            Accessible.onPressAction: tipPanel.close()
            Keys.onReturnPressed: tipPanel.close()
            Keys.onSpacePressed: tipPanel.close()

            SymbolImage {
                anchors.fill: parent
                name: "x-circle-fill"
                color: closeButton.activeFocus ? Theme.accent : Theme.secondary
            }
            MouseArea {
                anchors.fill: parent
                onClicked: tipPanel.close()
            }
        }
    }
}
