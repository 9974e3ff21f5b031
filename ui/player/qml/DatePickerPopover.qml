import QtQuick
import QtQuick.Controls
import Pellarin

// The timer's picker, 200 points wide: an hour and a minute wheel and the button that sets the
// time. It opens on the time set, or on the present moment. Up and Down turn the focused wheel.
// A time the tile refuses is explained above the button, which then sets nothing.
PopoverPanel {
    id: panel

    property TimerTileModel model

    objectName: "datePicker"
    accessibleName: model ? model.caption : ""
    implicitWidth: 200

    onAboutToShow: {
        model.preparePicker()
        hours.currentIndex = model.pickerHour
        minutes.currentIndex = model.pickerMinute
    }
    onOpened: hours.forceActiveFocus()
    // The keyboard goes back to the tile.
    onClosed: if (anchorItem) anchorItem.forceActiveFocus()

    Column {
        width: parent.width
        spacing: 10

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6

            TimerWheel {
                id: hours
                objectName: "hourWheel"
                model: 24
                accessibleName: Texts.get("Hours")
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: ":"
                font: Theme.font(20, true)
                color: Theme.primary
            }
            TimerWheel {
                id: minutes
                objectName: "minuteWheel"
                model: 60
                accessibleName: Texts.get("Minutes")
            }
        }

        // Why the time cannot be set (the wake-up timer without a station to start).
        Text {
            objectName: "timerRefusal"
            width: parent.width
            visible: panel.model !== null && panel.model.refusal !== ""
            text: panel.model ? panel.model.refusal : ""
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.font(12)
            color: Theme.alert
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        SettingsButton {
            objectName: "setTimeButton"
            width: parent.width
            text: Texts.get("set")
            enabled: panel.model !== null && panel.model.refusal === ""
            onClicked: {
                if (panel.model.confirmPicker(hours.currentIndex, minutes.currentIndex))
                    panel.close()
            }
        }
    }
}
