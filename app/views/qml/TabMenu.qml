import QtQuick
import Pellarin

// The tab bar: six symbols on a faint capsule, the selected one on a moving accent capsule.
Item {
    id: bar

    required property TabMenuModel model
    property bool animationsEnabled: true

    objectName: "tabMenu"
    implicitHeight: 44
    height: 44

    readonly property real itemWidth: width / Math.max(1, itemRepeater.count)
    readonly property int selectedPosition: {
        const items = bar.model.items
        for (let i = 0; i < items.length; ++i) {
            if (items[i].value === bar.model.selection)
                return i
        }
        return 0
    }

    Accessible.role: Accessible.PageTabList
    Accessible.name: Texts.get("Screens")

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.withAlpha(Theme.accent, 0.2 * 0.2)
    }

    Rectangle {
        id: indicator
        objectName: "tabIndicator"
        y: 3.5
        height: parent.height - 7
        width: bar.itemWidth - 7
        x: bar.selectedPosition * bar.itemWidth + 3.5
        radius: height / 2
        color: Theme.withAlpha(Theme.accent, 0.8)

        Behavior on x {
            enabled: bar.animationsEnabled
            SpringAnimation { spring: 4.5; damping: 0.35; epsilon: 0.25 }
        }
    }

    Row {
        anchors.fill: parent
        Repeater {
            id: itemRepeater
            model: bar.model.items
            delegate: Item {
                id: tab
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === bar.model.selection

                objectName: "tab" + modelData.value
                width: bar.itemWidth
                height: bar.height
                activeFocusOnTab: true

                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.name
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: bar.model.tap(modelData.value)

                SymbolImage {
                    anchors.centerIn: parent
                    width: 19
                    height: 19
                    name: tab.selected ? tab.modelData.selectedSymbol : tab.modelData.symbol
                    color: tab.selected ? Theme.onAccent : Theme.primary
                }

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: height / 2
                    color: "transparent"
                    border.color: Theme.accent
                    border.width: 2
                    visible: tab.activeFocus
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: bar.model.tap(tab.modelData.value)
                }

                Keys.onReturnPressed: bar.model.tap(modelData.value)
                Keys.onEnterPressed: bar.model.tap(modelData.value)
                Keys.onSpacePressed: bar.model.tap(modelData.value)
            }
        }
    }
}
