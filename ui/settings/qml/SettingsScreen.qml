import QtQuick
import QtQuick.Controls
import Pellarin

// Tab 4: the settings, one scrolling list of rows in a fixed order: the sleep and wake timers, the
// update banner, the account, Last.fm and track-history rows (each opening its panel), seven
// switches, the player size, interface style, artwork quality and engine choosers, the donations
// and the about row. Everything the rules decide lives in SettingsViewModel.
Item {
    id: root

    required property MainViewModel viewModel
    property bool animationsEnabled: true

    readonly property bool onDisplay: viewModel.screenOnDisplay === MainViewModel.Settings

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Settings")

    SettingsViewModel {
        id: settingsModel
        mainView: root.viewModel
    }

    Flickable {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        contentHeight: rows.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: rows
            x: 14
            width: list.width - 28
            topPadding: 2
            bottomPadding: 12

            TimerSettingsRow {
                width: parent.width
                animationsEnabled: root.animationsEnabled
            }

            SettingsDivider { }

            SettingsUpdateBanner {
                objectName: "updateBanner"
                width: parent.width
                visible: settingsModel.updateOffered
                onUpdate: settingsModel.openUpdatePage()
            }

            SettingsAccountRow {
                id: accountRow
                objectName: "accountRow"
                width: parent.width
                account: settingsModel.account
                animationsEnabled: root.animationsEnabled
                onActivated: settingsModel.tapAccountRow()
            }

            SettingsLastFmRow {
                id: lastFmRow
                objectName: "lastFmRow"
                width: parent.width
                lastFm: settingsModel.lastFm
                animationsEnabled: root.animationsEnabled
                onActivated: settingsModel.tapLastFmRow()
            }

            Loader {
                objectName: "lastFmTip"
                width: parent.width
                // An unloaded tip leaves no room behind.
                height: item ? item.height : 0
                active: settingsModel.lastFmTipOffered
                sourceComponent: TipView { tipId: "LastFMAutoScroblingTip" }
            }

            SettingsIconTitleRow {
                id: historyRow
                objectName: "trackHistoryRow"
                width: parent.width
                symbol: "clock-fill"
                title: Texts.get("Track playback history")
                onActivated: settingsModel.tapTrackHistoryRow()
            }

            SettingsDivider { }

            Repeater {
                model: settingsModel.switches
                delegate: SettingsToggleRow {
                    required property int index
                    required property var model
                    width: rows.width
                    symbol: model.symbol
                    title: model.title
                    checked: model.on
                    onToggled: value => settingsModel.switches.setOn(index, value)
                }
            }

            SettingsChooserRow {
                width: parent.width
                pickerName: "sizePicker"
                symbol: "aspect-ratio"
                title: Texts.get("Player window size")
                options: settingsModel.sizeOptions
                currentIndex: settingsModel.sizeIndex
                onPicked: index => settingsModel.sizeIndex = index
            }

            SettingsChooserRow {
                width: parent.width
                pickerName: "stylePicker"
                symbol: settingsModel.styleSymbol
                title: Texts.get("Interface Style")
                options: settingsModel.styleOptions
                currentIndex: settingsModel.styleIndex
                symbolsOnly: true
                onPicked: index => settingsModel.styleIndex = index
            }

            SettingsChooserRow {
                width: parent.width
                pickerName: "qualityPicker"
                symbol: "stars"
                title: Texts.get("album_cover_quality")
                options: settingsModel.qualityOptions
                currentIndex: settingsModel.qualityIndex
                onPicked: index => settingsModel.qualityIndex = index
            }

            SettingsEngineRow {
                width: parent.width
                settings: settingsModel
            }

            SettingsDonationsRow {
                objectName: "donationsRow"
                width: parent.width
                donations: settingsModel.donations
            }

            SettingsAboutRow {
                objectName: "aboutRow"
                width: parent.width
                about: settingsModel.about
                animationsEnabled: root.animationsEnabled
                onDisplay: root.onDisplay
            }
        }
    }

    // The row that takes the keyboard focus scrolls into view.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.activeFocusItem
            if (item && root.isInList(item))
                root.reveal(item)
        }
    }

    function isInList(item) {
        for (let parentItem = item; parentItem; parentItem = parentItem.parent) {
            if (parentItem === rows)
                return true
        }
        return false
    }

    function reveal(item) {
        const top = item.mapToItem(rows, 0, 0).y
        const bottom = top + item.height
        if (top < list.contentY)
            list.contentY = Math.max(0, top - 8)
        else if (bottom > list.contentY + list.height)
            list.contentY = Math.min(rows.height - list.height, bottom - list.height + 8)
    }

    // Scrolls the list up, at most until `row` reaches its top, so that a panel `panelHeight` high
    // fits below the row.
    function makeRoomBelow(row, panelHeight) {
        const rowTop = row.mapToItem(list, 0, 0).y
        const shortfall = rowTop + row.height + 4 + panelHeight + 8 - list.height
        if (shortfall <= 0)
            return
        const lastContentY = Math.max(0, list.contentHeight - list.height)
        list.contentY = Math.min(lastContentY, list.contentY + Math.min(shortfall, Math.max(0, rowTop)))
    }

    // The panels stay on the settings screen, beside their rows.
    SettingsAccountPanel {
        anchorItem: accountRow
        boundsItem: list
        cutToRoom: true
        onAboutToOpen: root.makeRoomBelow(accountRow, implicitHeight)
        account: settingsModel.account
        requested: settingsModel.showProfilePopover
        animationsEnabled: root.animationsEnabled
        onDismissed: settingsModel.showProfilePopover = false
    }

    SettingsLastFmPanel {
        anchorItem: lastFmRow
        boundsItem: list
        cutToRoom: true
        onAboutToOpen: root.makeRoomBelow(lastFmRow, implicitHeight)
        lastFm: settingsModel.lastFm
        requested: settingsModel.showLastFmPopover
        animationsEnabled: root.animationsEnabled
        onDismissed: settingsModel.showLastFmPopover = false
    }

    // The track history, made anew each time its panel opens.
    Loader {
        active: settingsModel.showTrackHistoryPopover
        sourceComponent: TrackHistoryPanel {
            anchorItem: historyRow
            animationsEnabled: root.animationsEnabled
            Component.onCompleted: open()
            onClosed: settingsModel.showTrackHistoryPopover = false
        }
    }
}
