import QtQuick
import QtQuick.Controls
import Pellarin

// The Last.fm panel, 300 points wide and as high as its content: the Last.fm mark and, by the link
// state, a progress indicator, the button that opens the approval page, the error message, or the
// linked user with the sign-out button and the automatic scrobbling switch.
PopoverPanel {
    id: panel

    required property LastFmModel lastFm
    property bool shown: false
    property bool animationsEnabled: true
    signal dismissed()

    objectName: "lastFmPanel"
    accessibleName: "Last.fm"
    implicitWidth: 300

    // About to open: the screen may scroll its row to make room.
    signal aboutToOpen()

    onShownChanged: {
        if (!shown) {
            close()
            return
        }
        aboutToOpen()
        open()
    }
    Component.onCompleted: if (shown) open()
    onClosed: {
        dismissed()
        // The keyboard goes back to the row that opened the panel.
        if (anchorItem)
            anchorItem.forceActiveFocus()
    }

    // A control that had the keyboard focus may go with a change of state; the focus stays in the
    // panel, so Escape still closes the panel and not the popover.
    Connections {
        target: panel.lastFm
        function onChanged() { Qt.callLater(panel.keepFocus) }
    }
    function keepFocus() {
        if (panel.opened && !panel.activeFocus)
            panel.forceActiveFocus()
    }

    contentItem: Flickable {
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: column
            width: parent.width
            spacing: 12

            Item {
                width: parent.width
                height: logo.height + 16
                SettingsLastFmLogo {
                    id: logo
                    objectName: "lastFmPanelLogo"
                    anchors.centerIn: parent
                    size: 22
                }
            }

            SettingsSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: panel.lastFm.content === LastFmModel.WaitToken
                animationsEnabled: panel.animationsEnabled
            }

            SettingsButton {
                objectName: "approveButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: panel.lastFm.content === LastFmModel.NeedLogin
                text: Texts.get("Log in to Last.fm")
                symbol: "arrow-right-circle"
                fontSize: 15
                onClicked: panel.lastFm.openApprovalPage()
            }

            Text {
                objectName: "lastFmError"
                width: parent.width
                visible: panel.lastFm.content === LastFmModel.Error
                horizontalAlignment: Text.AlignHCenter
                text: panel.lastFm.errorMessage
                textFormat: Text.PlainText
                font: Theme.font(12)
                color: Theme.alert
                wrapMode: Text.Wrap
            }

            Column {
                width: parent.width
                spacing: 10
                visible: panel.lastFm.content === LastFmModel.Linked

                Text {
                    objectName: "lastFmUser"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: panel.lastFm.userName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.font(20, true)
                    color: Theme.primary
                }
                SettingsButton {
                    objectName: "lastFmLogoutButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Texts.get("Logout")
                    onClicked: panel.lastFm.logout()
                }
                SettingsSwitch {
                    id: scrobblingSwitch
                    objectName: "scrobblingSwitch"
                    width: parent.width
                    text: Texts.get("automatic_scrobbling_in_lastfm")
                    checked: panel.lastFm.autoScrobbling
                    onToggled: {
                        panel.lastFm.autoScrobbling = checked
                        checked = Qt.binding(() => panel.lastFm.autoScrobbling)
                    }
                }
            }

            SettingsNotice {
                objectName: "unlinkProblem"
                width: parent.width
                text: panel.lastFm.unlinkProblem
                symbol: "exclamation-triangle-fill"
                color: Theme.alert
            }
        }
    }
}
