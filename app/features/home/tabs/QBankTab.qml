pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The QBank tab: the search band, the row that opens the offline guide, and the controller's view: the search
// hits, the progress indicator, the error view or the categories (collapsed sections with their bank cards).
// It only lays out and calls: the shell owns the controller and starts it.
FocusScope {
    id: tab
    objectName: "QBankTab"

    required property QBankController controller
    // F5 refreshes the list only while the tab is the one shown.
    property bool current: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "qbankSearchBand"
            Layout.fillWidth: true
            implicitHeight: 64
            color: App.themeX.titleBarBackground

            AppTextField {
                id: search
                objectName: "qbankSearch"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                focus: true
                placeholderText: "Search Databases"
                leftPadding: 44
                rightPadding: clearButton.visible ? 44 : 12
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.name: "Search Databases"
                onTextChanged: tab.controller.setQuery(search.text)
                Keys.onEscapePressed: event => {
                    if (search.text.length === 0) {
                        event.accepted = false
                        return
                    }
                    search.clear()
                    tab.controller.clearQuery()
                }

                AppIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    name: "search"
                    color: App.themeX.textSecondary
                }
                ToolButton {
                    id: clearButton
                    objectName: "qbankSearchClear"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tab.controller.query.length > 0
                    focusPolicy: Qt.NoFocus
                    icon.source: "qrc:/assets/icons/close.svg"
                    icon.color: App.themeX.textSecondary
                    Accessible.name: "Clear search"
                    onClicked: {
                        search.clear()
                        tab.controller.clearQuery()
                        search.forceActiveFocus()
                    }
                }
            }
        }

        ItemDelegate {
            id: guideRow
            objectName: "qbankGuideRow"
            Layout.fillWidth: true
            visible: tab.controller.query.length === 0
            activeFocusOnTab: true
            Accessible.name: "How downloading works"
            Keys.onReturnPressed: guideRow.clicked()
            Keys.onEnterPressed: guideRow.clicked()
            onClicked: tab.controller.showOfflineGuide()
            contentItem: RowLayout {
                spacing: 12
                AppIcon {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    name: "info"
                    color: App.themeX.primaryColor
                }
                AppText {
                    Layout.fillWidth: true
                    text: "How downloading works"
                    color: App.themeX.textPrimary
                    font.pixelSize: 14
                }
                AppIcon {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    name: "chevron_right"
                    color: App.themeX.textSecondary
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Search results.
            ListView {
                id: hitList
                objectName: "qbankHits"
                anchors.fill: parent
                visible: tab.controller.view === "search" && count > 0
                clip: true
                spacing: 8
                topMargin: 8
                bottomMargin: 8
                activeFocusOnTab: false
                keyNavigationEnabled: false
                ScrollBar.vertical: ScrollBar {}
                model: tab.controller.hits
                delegate: Item {
                    id: hit
                    required property int category
                    required property int bank
                    required property string name
                    required property string subtitle
                    required property string sizeText
                    required property string logoUrl
                    required property string abbr
                    required property string bankKey
                    required property real step
                    width: ListView.view.width
                    implicitHeight: hitCard.implicitHeight
                    QBankBankCard {
                        id: hitCard
                        width: parent.width
                        controller: tab.controller
                        category: hit.category
                        bank: hit.bank
                        name: hit.name
                        subtitle: hit.subtitle
                        sizeText: hit.sizeText
                        logoUrl: hit.logoUrl
                        abbr: hit.abbr
                        bankKey: hit.bankKey
                        step: hit.step
                    }
                }
            }
            AppText {
                objectName: "qbankNoResults"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                horizontalAlignment: Text.AlignHCenter
                visible: tab.controller.view === "search" && hitList.count === 0
                text: tab.controller.noResultsText
                color: App.themeX.textSecondary
            }

            LoadingView {
                objectName: "qbankLoading"
                anchors.fill: parent
                visible: tab.controller.view === "loading"
            }

            ErrorRetry {
                objectName: "qbankError"
                anchors.fill: parent
                visible: tab.controller.view === "error"
                controller: tab.controller
                icon: "cloud_off"
            }

            RefreshableList {
                id: categoryList
                objectName: "qbankCategories"
                anchors.fill: parent
                visible: tab.controller.view === "list"
                shortcutActive: tab.current
                controller: tab.controller
                spacing: 0
                activeFocusOnTab: false
                keyNavigationEnabled: false
                reuseItems: false
                model: tab.controller.rows
                // Both kinds in one delegate: a Loader with inline bound components cannot create them in a
                // ListView delegate under Qt 6.4.
                delegate: Item {
                    id: row
                    required property bool header
                    required property int category
                    required property int bank
                    required property string name
                    required property string subtitle
                    required property string sizeText
                    required property string logoUrl
                    required property string abbr
                    required property bool expanded
                    required property string bankKey
                    required property real step
                    width: ListView.view.width
                    implicitHeight: row.header ? headerItem.implicitHeight : cardItem.implicitHeight

                    QBankCategoryHeader {
                        id: headerItem
                        visible: row.header
                        width: parent.width
                        category: row.category
                        name: row.name
                        subtitle: row.subtitle
                        logoUrl: row.logoUrl
                        abbr: row.abbr
                        expanded: row.expanded
                        onToggled: tab.controller.toggleSection(row.category)
                    }
                    QBankBankCard {
                        id: cardItem
                        visible: !row.header
                        width: parent.width
                        controller: tab.controller
                        category: row.category
                        bank: row.bank
                        name: row.name
                        subtitle: row.subtitle
                        sizeText: row.sizeText
                        logoUrl: row.logoUrl
                        abbr: row.abbr
                        bankKey: row.bankKey
                        step: row.step
                    }
                }
            }
        }
    }
}
