import QtQuick
import QtQuick.Controls
import Pellarin

// A single-line text field on the card look, with a placeholder; no autocorrection.
TextField {
    id: field

    property string accessibleName: placeholderText

    font: Theme.font(13)
    color: Theme.primary
    placeholderTextColor: Theme.withAlpha(Theme.secondary, 0.8)
    selectByMouse: true
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    Accessible.name: accessibleName

    background: Rectangle {
        radius: 12
        color: Theme.withAlpha(Theme.textBackground, 0.4)
        border.width: field.activeFocus ? 1 : 0
        border.color: Theme.withAlpha(Theme.accent, 0.6)
    }
}
