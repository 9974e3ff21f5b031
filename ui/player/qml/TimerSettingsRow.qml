import QtQuick
import Pellarin

// The sleep and wake-up tiles side by side: the sleep tile first.
Item {
    id: row

    property bool animationsEnabled: true

    implicitHeight: Math.max(sleepTile.implicitHeight, wakeTile.implicitHeight)

    TimerTile {
        id: sleepTile
        objectName: "sleepTile"
        width: (row.width - 8) / 2
        height: row.height
        kind: TimerTileModel.Sleep
        animationsEnabled: row.animationsEnabled
    }

    TimerTile {
        id: wakeTile
        objectName: "wakeTile"
        x: sleepTile.width + 8
        width: (row.width - 8) / 2
        height: row.height
        kind: TimerTileModel.WakeUp
        animationsEnabled: row.animationsEnabled
    }
}
