import QtQuick
import QtQuick.Controls
import Pellarin

// The country filter of the station search: the country service's list with a search field; a
// click on a country makes it the filter and closes the picker (`chosen`).
Item {
    id: picker

    required property CountryPickerViewModel viewModel
    property bool animationsEnabled: true
    signal chosen()

    Accessible.role: Accessible.Pane
    Accessible.name: Texts.get("Search Country")

    Connections {
        target: picker.viewModel
        function onChosen() { picker.chosen() }
    }

    // Loading: three placeholder rows at the top, no search field.
    Column {
        anchors.fill: parent
        visible: picker.viewModel.state === "loading"
        Repeater {
            model: 3
            delegate: CountryRow { width: picker.width; placeholder: true }
        }
    }

    Item {
        anchors.fill: parent
        visible: picker.viewModel.state === "success"

        BrowseTextField {
            id: field
            objectName: "countrySearchField"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            placeholderText: Texts.get("Search Country")
            text: picker.viewModel.searchText
            onTextEdited: picker.viewModel.searchText = text
            Keys.onDownPressed: { countries.forceActiveFocus(); countries.currentIndex = 0 }
        }

        BrowseNotice {
            anchors.top: field.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            visible: countries.count === 0
            symbol: "search"
            text: Texts.get("No Results Found")
        }

        ListView {
            id: countries
            objectName: "countryList"
            anchors.top: field.bottom
            anchors.topMargin: 4
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            clip: true
            visible: count > 0
            model: picker.viewModel.countries
            currentIndex: picker.viewModel.selectedRow
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: Texts.get("Search Country")
            ScrollBar.vertical: ScrollBar {}

            delegate: CountryRow {
                required property int index
                required property string name
                required property string flagUrl
                required property bool isSelected
                width: ListView.view.width
                countryName: name
                countryFlagUrl: flagUrl
                selected: isSelected
                focused: ListView.isCurrentItem && countries.activeFocus
                showImages: picker.viewModel.showImages
                onClicked: picker.viewModel.choose(index)
            }
            Keys.onReturnPressed: picker.viewModel.choose(currentIndex)
            Keys.onEnterPressed: picker.viewModel.choose(currentIndex)
            Keys.onSpacePressed: picker.viewModel.choose(currentIndex)
        }
    }

    BrowseNotice {
        anchors.centerIn: parent
        width: parent.width
        visible: picker.viewModel.state === "failure"
        symbol: "database-exclamation"
        text: Texts.get("An Error Occurred")
        detail: picker.viewModel.failureText
        buttonText: Texts.get("Repeat")
        onButtonClicked: picker.viewModel.repeat()
    }
}
