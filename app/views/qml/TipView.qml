import QtQuick
import Pellarin

// A one-time hint shown inside a screen: symbol, title, message, an optional action button and a
// close button. It shows only while the tip is eligible; closing it is remembered for good.
CardBackground {
    id: tipView

    required property string tipId
    readonly property var tip: Tips.tip(tipId)
    readonly property bool eligible: Tips.revision >= 0 && Tips.isEligible(tipId)

    visible: eligible
    height: visible ? implicitHeight : 0
    isClearBackground: false

    Accessible.role: Accessible.Note
    Accessible.name: tip.title !== undefined ? tip.title : ""

    Row {
        width: parent.width
        spacing: 10

        SymbolImage {
            width: 28
            height: 28
            name: tipView.tip.image !== undefined ? tipView.tip.image : ""
            color: Theme.accent
        }

        Column {
            width: parent.width - 28 - 10 - closeButton.width - 10
            spacing: 4

            Text {
                width: parent.width
                text: tipView.tip.title !== undefined ? tipView.tip.title : ""
                font: Theme.font(13, true)
                color: Theme.primary
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: tipView.tip.message !== undefined ? tipView.tip.message : ""
                font: Theme.font(12)
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
            Repeater {
                model: tipView.tip.actions !== undefined ? tipView.tip.actions : []
                delegate: Text {
                    id: actionButton
                    required property var modelData
                    objectName: "tipAction"
                    text: modelData.title
                    font: Theme.font(12, true)
                    color: activeFocus ? Theme.primary : Theme.accent
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title
                    Accessible.onPressAction: Tips.performAction(tipView.tipId, modelData.id)
                    Keys.onReturnPressed: Tips.performAction(tipView.tipId, modelData.id)
                    Keys.onSpacePressed: Tips.performAction(tipView.tipId, modelData.id)
                    MouseArea {
                        anchors.fill: parent
                        onClicked: Tips.performAction(tipView.tipId, actionButton.modelData.id)
                    }
                }
            }
        }

        Item {
            id: closeButton
            objectName: "tipClose"
            width: 16
            height: 16
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: Texts.get("Close")
            Accessible.onPressAction: Tips.invalidate(tipView.tipId)
            Keys.onReturnPressed: Tips.invalidate(tipView.tipId)
            Keys.onSpacePressed: Tips.invalidate(tipView.tipId)

            SymbolImage {
                anchors.fill: parent
                name: "x-circle-fill"
                color: closeButton.activeFocus ? Theme.accent : Theme.secondary
            }
            MouseArea {
                anchors.fill: parent
                onClicked: Tips.invalidate(tipView.tipId)
            }
        }
    }
}
