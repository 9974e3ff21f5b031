import QtQuick
import QtQuick.Controls
import Pellarin

// A text field of the account form on a card: no autocorrection, no capitals, its placeholder as
// its accessible name. Return starts nothing.
TextField {
    id: field

    implicitHeight: 34
    leftPadding: 12
    rightPadding: 12
    font: Theme.font(13)
    color: Theme.primary
    placeholderTextColor: Theme.secondary
    selectByMouse: true
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase

    Accessible.name: placeholderText

    background: Rectangle {
        radius: 10
        color: Theme.withAlpha(Theme.textBackground, Theme.isDark ? 0.8 : 0.9)
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.accent : Theme.withAlpha(Theme.secondary, 0.3)
    }
}
