pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The results under the block setup screen's search field: the first matching case shows.
ColumnLayout {
    id: panel
    required property BlockSetupScreenState state
    spacing: 6

    readonly property string view: panel.state.searching ? "searching"
        : panel.state.searchError.length > 0 ? "error"
        : panel.state.searchFieldShort ? "short"
        : panel.state.searchResultCount === 0 ? "none" : "hits"

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: panel.view === "searching"
        running: visible
        implicitWidth: 28
        implicitHeight: 28
    }

    RowLayout {
        visible: panel.view === "error"
        Layout.fillWidth: true
        AppIcon { name: "cloud_off"; color: App.themeX.textSecondary; implicitWidth: 20; implicitHeight: 20 }
        AppText {
            Layout.fillWidth: true
            text: panel.state.searchError
            color: App.themeX.textSecondary
            wrapMode: Text.Wrap
        }
        Button {
            text: "Retry"
            onClicked: panel.state.retrySearch()
        }
    }

    AppText {
        visible: panel.view === "short"
        Layout.fillWidth: true
        text: "Keep typing… (at least 2 characters)"
        color: App.themeX.textSecondary
    }

    AppText {
        visible: panel.view === "none"
        Layout.fillWidth: true
        text: panel.state.noMatchText
        color: App.themeX.textSecondary
        wrapMode: Text.Wrap
    }

    AppText {
        objectName: "searchHeader"
        visible: panel.view === "hits"
        text: panel.state.searchHeader
        font.bold: true
        color: App.themeX.textSecondary
    }

    Repeater {
        model: panel.view === "hits" ? panel.state.searchResults : null
        delegate: ItemDelegate {
            id: tile
            required property int index
            required property string styledText
            Layout.fillWidth: true
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: tile.clicked()
            Keys.onEnterPressed: tile.clicked()
            Keys.onSpacePressed: tile.clicked()
            onClicked: panel.state.openSearchResult(tile.index)
            background: Rectangle {
                radius: 8
                color: App.themeX.cardColor
                border.color: tile.activeFocus ? App.themeX.accent : App.themeX.borderColor
            }
            contentItem: RowLayout {
                // Escaped by the controller: only the matches carry mark-up.
                Text {
                    Layout.fillWidth: true
                    text: tile.styledText
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: App.themeX.textPrimary
                }
                AppIcon { name: "chevron_right"; color: App.themeX.textSecondary; implicitWidth: 18; implicitHeight: 18 }
            }
        }
    }

    Button {
        objectName: "showMoreButton"
        visible: panel.view === "hits" && panel.state.searchHasMore && !panel.state.searchLoadingMore
        Layout.fillWidth: true
        text: "Show more"
        icon.source: "qrc:/assets/icons/expand_more.svg"
        onClicked: panel.state.loadMoreSearch()
    }
    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: panel.view === "hits" && panel.state.searchLoadingMore
        running: visible
        implicitWidth: 24
        implicitHeight: 24
    }
}
