import QtQuick
import QtQuick.Controls
import Pellarin

// The Last.fm panel, 300 points wide and as high as its content: the Last.fm mark and, by the link
// state, a progress indicator, the button that opens the approval page, the error message, or the
// linked user with the sign-out button and the automatic scrobbling switch.
PopoverPanel {
    id: panel

    required property LastFmModel lastFm
    property bool animationsEnabled: true

    objectName: "lastFmPanel"
    accessibleName: "Last.fm"
    implicitWidth: 300
    // The keyboard goes back to the row that opened the panel; a control that had it may go with a
    // change of the link's state.
    refocusAnchorOnClose: true
    keepsFocusThrough: lastFm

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
