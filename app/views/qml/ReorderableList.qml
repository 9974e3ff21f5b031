import QtQuick
import Pellarin

// A list whose rows the listener reorders by dragging one row over the others. The caller gives
// `rowIds` (the id of each row, in the order shown), or for a long list `rowIdRole` (the name of
// the model's role that holds each row's id: ids are then read a row at a time, and no array of
// every id is made whenever the list changes), and applies every `moveRequested` to its own model;
// the rows then move live under the pointer, and releasing only ends the drag. Rows dim
// themselves through `rowOpacity(id)` while they are the dragged row and have moved.
//
// One mouse area above the whole list follows the drag, so a row rebuilt by the model's change does
// not lose it; clicks still reach the rows. A drag that starts sideways on a row with swipe actions
// (a delegate with swipeMove(delta) and swipeRelease()) swipes that row instead of moving it.
ListView {
    id: list

    property var rowIds: []
    property string rowIdRole: ""
    readonly property alias controller: reorder

    signal moveRequested(var sources, int destination)

    function rowOpacity(id) {
        return reorder.revision >= 0 ? reorder.rowOpacity(id) : 1.0
    }

    function rowCount() {
        return rowIdRole !== "" ? count : rowIds.length
    }

    function rowIdAt(index) {
        return rowIdRole !== "" ? reorder.idAt(model, index, rowIdRole) : rowIds[index]
    }

    ReorderController {
        id: reorder
        onMoveRequested: (sources, destination) => list.moveRequested(sources, destination)
    }

    MouseArea {
        id: dragArea
        objectName: "reorderDragArea"
        parent: list
        anchors.fill: parent
        z: 1000
        propagateComposedEvents: true
        // The list would otherwise take a vertical drag over as a flick.
        preventStealing: true

        property point pressedAt
        property bool dragging: false
        property Item swipedRow: null
        property real swipedAtX: 0
        // This press moved a row or swiped one: its click is not a click on the row.
        property bool moved: false
        readonly property real threshold: 6

        function rowAt(x, y) {
            const point = mapToItem(list.contentItem, x, y)
            const index = list.indexAt(point.x, point.y)
            return index >= 0 && index < list.rowCount() ? index : -1
        }

        function swipeableRow(index) {
            const item = list.itemAtIndex(index)
            return item && typeof item.swipeMove === "function" && typeof item.swipeRelease === "function"
                    ? item : null
        }

        function endSwipe() {
            if (swipedRow)
                swipedRow.swipeRelease()
            swipedRow = null
        }

        onPressed: mouse => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            dragging = false
            swipedRow = null
            moved = false
        }
        onPositionChanged: mouse => {
            if (swipedRow) {
                swipedRow.swipeMove(mouse.x - swipedAtX)
                swipedAtX = mouse.x
                return
            }
            if (!dragging) {
                const sideways = Math.abs(mouse.x - pressedAt.x)
                const upOrDown = Math.abs(mouse.y - pressedAt.y)
                if (upOrDown < threshold && sideways < threshold)
                    return
                const start = rowAt(pressedAt.x, pressedAt.y)
                if (start < 0)
                    return
                if (sideways > upOrDown && swipeableRow(start)) {
                    swipedRow = swipeableRow(start)
                    moved = true
                    swipedRow.swipeMove(mouse.x - pressedAt.x)
                    swipedAtX = mouse.x
                    return
                }
                dragging = true
                moved = true
                reorder.startDrag(list.rowIdAt(start))
            }
            const over = rowAt(mouse.x, mouse.y)
            if (over >= 0 && list.rowIdRole !== "")
                reorder.enterInModel(list.rowIdAt(over), list.model, list.rowIdRole)
            else if (over >= 0)
                reorder.enter(list.rowIds[over], list.rowIds)
        }
        onReleased: mouse => {
            endSwipe()
            if (!dragging)
                return
            dragging = false
            // A drop on a row and a release anywhere else both end the drag.
            if (rowAt(mouse.x, mouse.y) >= 0)
                reorder.drop()
            else
                reorder.endDrag()
        }
        onCanceled: {
            endSwipe()
            if (dragging)
                reorder.endDrag()
            dragging = false
        }
        onClicked: mouse => mouse.accepted = moved
    }
}
