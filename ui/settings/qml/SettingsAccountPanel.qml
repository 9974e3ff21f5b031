import QtQuick
import QtQuick.Controls
import Pellarin

// The account panel, 300 points wide and as high as its content: the sign-in or sign-up form, a
// progress indicator while a request runs, the signed-in name with the sign-out button, or a
// failure with a button back to the form. The typed texts start empty each time it opens and stay
// while it is open, but for the password, which goes after a sign-in and a sign-out. The password
// never shows.
PopoverPanel {
    id: panel

    required property AccountModel account
    property bool animationsEnabled: true

    objectName: "accountPanel"
    accessibleName: Texts.get("menu_profile")
    implicitWidth: 300
    // The keyboard goes back to the row that opened the panel; a control that had it may go with a
    // change of the account's state.
    refocusAnchorOnClose: true
    keepsFocusThrough: account

    Connections {
        target: panel.account
        function onPasswordCleared() { passwordField.text = "" }
    }
    onAboutToShow: {
        usernameField.text = ""
        passwordField.text = ""
    }
    onOpened: if (account.content === AccountModel.Form) usernameField.forceActiveFocus()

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

            SymbolImage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 60
                height: 60
                name: "person-circle"
                color: Theme.secondary
            }

            SettingsSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: panel.account.content === AccountModel.Wait
                animationsEnabled: panel.animationsEnabled
            }

            // The form, for signing in and for signing up.
            Column {
                objectName: "accountForm"
                width: parent.width
                spacing: 12
                visible: panel.account.content === AccountModel.Form

                SettingsTextField {
                    id: usernameField
                    objectName: "usernameField"
                    width: parent.width
                    placeholderText: Texts.get("Login")
                }
                SettingsTextField {
                    id: passwordField
                    objectName: "passwordField"
                    width: parent.width
                    placeholderText: Texts.get("Password")
                    echoMode: TextInput.Password
                    passwordMaskDelay: 0
                    inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                      | Qt.ImhNoAutoUppercase
                    Accessible.passwordEdit: true
                }
                SettingsButton {
                    objectName: "submitButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: panel.account.signupForm ? parent.width : implicitWidth
                    text: panel.account.submitTitle
                    symbol: "arrow-right-circle"
                    fontSize: panel.account.signupForm ? 13 : 15
                    enabled: panel.account.canSubmit(usernameField.text, passwordField.text)
                    onClicked: panel.account.submit(usernameField.text, passwordField.text)
                }
                SettingsButton {
                    objectName: "switchFormButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: panel.account.switchFormTitle
                    fontSize: 12
                    textColor: Theme.primary
                    onClicked: panel.account.switchForm()
                }
            }

            // Signed in.
            Column {
                width: parent.width
                spacing: 10
                visible: panel.account.content === AccountModel.SignedIn

                Text {
                    objectName: "signedInName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: panel.account.signedInName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.font(20, true)
                    color: Theme.primary
                }
                SettingsButton {
                    objectName: "logoutButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Texts.get("Logout")
                    onClicked: panel.account.logout()
                }
            }

            // A failed sign-in or sign-up.
            Column {
                width: parent.width
                spacing: 10
                visible: panel.account.content === AccountModel.LoginFailed
                         || panel.account.content === AccountModel.SignupFailed

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.get("An error has occurred")
                    font: Theme.font(13)
                    color: Theme.primary
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "accountError"
                    width: parent.width
                    visible: panel.account.content === AccountModel.SignupFailed
                    horizontalAlignment: Text.AlignHCenter
                    text: panel.account.errorMessage
                    textFormat: Text.PlainText
                    font: Theme.font(12)
                    color: Theme.alert
                    wrapMode: Text.Wrap
                }
                SettingsButton {
                    objectName: "repeatButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Texts.get("Repeat")
                    onClicked: panel.account.repeat()
                }
            }

            SettingsNotice {
                objectName: "signOutProblem"
                width: parent.width
                text: panel.account.signOutProblem
                symbol: "exclamation-triangle-fill"
                color: Theme.alert
            }

            SettingsNotice {
                objectName: "sessionOnlyNotice"
                width: parent.width
                text: panel.account.content === AccountModel.Wait ? "" : panel.account.sessionOnlyNotice
            }
        }
    }
}
