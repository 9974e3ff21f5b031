import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Window
import Pellarin

// The form that adds an own station or edits one: the logo zone (drop a picture file on it, or
// click it to pick one), the name and the stream address. The button stays disabled until the
// name is not empty and the address, white space around it aside, is an http or https address
// with a host.
Item {
    id: form

    required property OwnStationFormModel model
    property bool animationsEnabled: true

    Accessible.role: Accessible.Pane
    Accessible.name: title.text

    Item {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: 32

        Item {
            id: backButton
            objectName: "formBack"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: Texts.get("Back")
            Accessible.onPressAction: form.model.back()
            Keys.onReturnPressed: form.model.back()
            Keys.onSpacePressed: form.model.back()
            SymbolImage {
                anchors.fill: parent
                name: "arrow-left-circle"
                color: backButton.activeFocus ? Theme.accent : Theme.primary
            }
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: form.model.back()
            }
        }
        Text {
            id: title
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: form.model.isEdit ? Texts.get("screen_title_edit_radio") : Texts.get("screen_title_add_radio")
            font: Theme.font(17, true)
            color: Theme.primary
        }
    }

    Flickable {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: fields.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: fields
            width: body.width
            spacing: 12

            // The logo zone keeps the 32:17 shape of the stored 160 × 85 logo.
            Rectangle {
                id: logoZone
                objectName: "logoZone"
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 24
                height: Math.max(100, width * 17 / 32)
                radius: 8
                clip: true
                color: drop.containsDrag ? Theme.withAlpha("#2F7CF6", 0.2) : Theme.withAlpha("gray", 0.1)
                border.width: logoZone.activeFocus ? 2 : 0
                border.color: Theme.accent
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: Texts.get("drag_drop_image_here")
                Accessible.onPressAction: form.openPicker()
                Keys.onReturnPressed: form.openPicker()
                Keys.onSpacePressed: form.openPicker()

                LogoPreview {
                    objectName: "logoPreview"
                    anchors.fill: parent
                    visible: form.model.hasImage
                    image: form.model.image
                    radius: logoZone.radius
                }
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 16
                    spacing: 16
                    visible: !form.model.hasImage
                    SymbolImage {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 48
                        height: 48
                        name: "image"
                        color: Theme.secondary
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.get("drag_drop_image_here")
                        font: Theme.font(13)
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.get("image_aspect_ratio_15x8")
                        font: Theme.font(10)
                        color: Theme.secondary
                        wrapMode: Text.Wrap
                    }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: form.model.reading
                    running: visible && form.animationsEnabled
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: form.openPicker()
                }
                DropArea {
                    id: drop
                    anchors.fill: parent
                    keys: ["text/uri-list"]
                    onDropped: d => {
                        if (form.model.dropFiles(d.urls))
                            d.acceptProposedAction()
                    }
                }
            }

            Text {
                objectName: "logoMessage"
                x: 12
                width: parent.width - 24
                visible: form.model.message !== ""
                text: form.model.message
                wrapMode: Text.Wrap
                font: Theme.font(12)
                color: Theme.alert
            }

            Column {
                x: 12
                width: parent.width - 24
                spacing: 6
                Text {
                    text: Texts.get("input_label_station_name")
                    font: Theme.font(12)
                    color: Theme.primary
                }
                BrowseTextField {
                    objectName: "stationNameField"
                    width: parent.width
                    placeholderText: Texts.get("input_placeholder_station_name")
                    accessibleName: Texts.get("input_label_station_name")
                    text: form.model.name
                    onTextEdited: form.model.name = text
                }
            }

            Column {
                x: 12
                width: parent.width - 24
                spacing: 6
                Text {
                    text: Texts.get("input_label_stream_url")
                    font: Theme.font(12)
                    color: Theme.primary
                }
                BrowseTextField {
                    objectName: "streamAddressField"
                    width: parent.width
                    placeholderText: Texts.get("https://")
                    accessibleName: Texts.get("input_label_stream_url")
                    text: form.model.stream
                    onTextEdited: form.model.stream = text
                }
                Text {
                    width: parent.width
                    // Word joiners after the "/" and "." of the example address keep it on one line.
                    text: Texts.get("validation_stream_url").replace(/\w+:\/\/\S+/g,
                                                                       address => address.replace(/([\/.])/g, "$1\u2060"))
                    wrapMode: Text.Wrap
                    maximumLineCount: 5
                    elide: Text.ElideRight
                    font: Theme.font(12)
                    // Stays in sight, and stands out while the typed address is refused.
                    color: form.model.streamRefused ? Theme.alert : Theme.secondary
                    opacity: form.model.streamRefused ? 1 : 0.7
                }
            }

            BrowseButton {
                objectName: "formSave"
                x: 12
                width: parent.width - 24
                text: form.model.isEdit ? Texts.get("btn_save_radio") : Texts.get("add_radio_station")
                symbol: form.model.isEdit ? "download" : "plus-circle-fill"
                enabled: form.model.canSave
                onClicked: form.model.save()
            }
        }
    }

    function openPicker() {
        form.model.openPicker()
    }

    // Where the desktop has no file chooser portal: Qt's own dialog, in a window of its own at a
    // size where its name, size and date columns read (the popover is too narrow for them).
    Connections {
        target: form.model
        function onOwnPickerWanted() {
            pickerWindow.show()
            picker.open()
        }
    }

    Window {
        id: pickerWindow
        objectName: "logoPickerWindow"
        width: 680
        height: 520
        minimumWidth: 520
        minimumHeight: 420
        flags: Qt.Dialog
        title: Texts.get("logo_picker_title")
        color: Theme.background
        // The dialog in it takes the dialogs' colours, in which every text reads.
        Component.onCompleted: Theme.applyDialogPalette(contentItem)
        // Closed by its frame: the dialog in it is cancelled.
        onVisibleChanged: if (!visible && picker.visible) picker.reject()
    }

    FileDialog {
        id: picker
        objectName: "logoPicker"
        parentWindow: pickerWindow
        // Qt's own dialog, placed in the window above: the desktop's dialog comes through the portal.
        options: FileDialog.DontUseNativeDialog
        title: Texts.get("logo_picker_title")
        fileMode: FileDialog.OpenFile
        currentFolder: form.model.pictureFolder
        nameFilters: [Texts.get("Images") + " (" + form.model.picturePatterns.join(" ") + ")"]
        onAccepted: {
            pickerWindow.hide()
            form.model.pickFile(selectedFile)
        }
        onRejected: pickerWindow.hide()
    }
}
