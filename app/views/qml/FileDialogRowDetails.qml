import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Pellarin

// One row of Qt's own file dialog, in place of the dialog's own (FileDialogRows): the file's
// symbol and name, and below them its size in the units of the listener's language and the time
// it was changed. A folder shows no size. `delegate` is the dialog's row.
Item {
    id: details

    required property Item delegate
    required property int fileDetailRowWidth
    property color fileDetailRowTextColor

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        y: (parent.height - height) / 2

        Row {
            spacing: details.delegate.spacing

            IconImage {
                id: symbol
                y: (parent.height - height) / 2
                width: details.delegate.icon.width
                height: details.delegate.icon.height
                sourceSize: Qt.size(details.delegate.icon.width, details.delegate.icon.height)
                source: details.delegate.icon.source
                color: details.delegate.icon.color
            }
            Label {
                y: (parent.height - height) / 2
                text: details.delegate.fileName
                color: details.delegate.icon.color
            }
        }

        Item {
            x: symbol.width + details.delegate.spacing
            width: details.fileDetailRowWidth - x - details.delegate.leftPadding
            implicitHeight: childrenRect.height

            Label {
                objectName: "fileSize"
                visible: !details.delegate.fileIsDir
                text: Texts.fileSize(details.delegate.fileSize)
                font.pixelSize: details.delegate.font.pixelSize * 0.75
                color: details.fileDetailRowTextColor
            }
            Label {
                x: parent.width - width
                text: Qt.formatDateTime(details.delegate.fileModified)
                font.pixelSize: details.delegate.font.pixelSize * 0.75
                color: details.fileDetailRowTextColor
            }
        }
    }
}
