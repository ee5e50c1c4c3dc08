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

    // Gives the keyboard focus to the row at that place of the list, scrolled into view; before the first row the
    // guide row (or the search field), after the last the search field.
    function focusRow(list: ListView, at: int) {
        if (at < 0) {
            if (guideRow.visible)
                guideRow.forceActiveFocus(Qt.BacktabFocusReason)
            else
                search.forceActiveFocus(Qt.BacktabFocusReason)
            return
        }
        if (at >= list.count) {
            search.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        list.positionViewAtIndex(at, ListView.Contain)
        const row = list.itemAtIndex(at)
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason)
    }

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
                background: Rectangle {
                    radius: 12
                    color: App.themeX.surfaceColor
                    border.width: search.activeFocus ? 2 : 0
                    border.color: App.themeX.accentOutline
                }
                onTextChanged: tab.controller.setQuery(search.text)
                Keys.onTabPressed: event => {
                    if (hitList.visible)
                        tab.focusRow(hitList, 0)
                    else
                        event.accepted = false
                }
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
            Keys.onTabPressed: event => {
                if (categoryList.visible && categoryList.count > 0)
                    tab.focusRow(categoryList, 0)
                else
                    event.accepted = false
            }
            onClicked: tab.controller.showOfflineGuide()
            background: Rectangle {
                color: guideRow.visualFocus || guideRow.hovered ? App.themeX.accentTint : "transparent"
                border.width: guideRow.visualFocus ? 2 : 0
                border.color: App.themeX.primaryColor
            }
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
                // A focus scope: focusing it from outside focuses its card.
                delegate: FocusScope {
                    id: hit
                    onActiveFocusChanged: {
                        if (hit.activeFocus)
                            hitCard.forceActiveFocus(Qt.TabFocusReason)
                    }
                    required property int index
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
                        focus: true
                        controller: tab.controller
                        onNextRequested: tab.focusRow(hitList, hit.index + 1)
                        onPreviousRequested: hit.index === 0 ? search.forceActiveFocus(Qt.BacktabFocusReason)
                                                             : tab.focusRow(hitList, hit.index - 1)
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
                // A section header or a bank card of an open section; a focus scope: focusing it focuses the shown one.
                delegate: FocusScope {
                    id: row
                    onActiveFocusChanged: {
                        if (!row.activeFocus)
                            return
                        if (row.header)
                            headerRow.forceActiveFocus(Qt.TabFocusReason)
                        else
                            sectionCard.forceActiveFocus(Qt.TabFocusReason)
                    }
                    required property int index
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
                    implicitHeight: row.header ? headerRow.implicitHeight : sectionCard.implicitHeight

                    QBankCategoryHeader {
                        id: headerRow
                        width: parent.width
                        visible: row.header
                        focus: row.header
                        categoryIndex: row.category
                        title: row.name
                        line: row.subtitle
                        logo: row.header ? row.logoUrl : ""
                        letters: row.abbr
                        open: row.expanded
                        onToggled: tab.controller.toggleSection(row.category)
                        onNextRequested: tab.focusRow(categoryList, row.index + 1)
                        onPreviousRequested: tab.focusRow(categoryList, row.index - 1)
                    }
                    QBankBankCard {
                        id: sectionCard
                        width: parent.width
                        visible: !row.header
                        focus: !row.header
                        controller: tab.controller
                        onNextRequested: tab.focusRow(categoryList, row.index + 1)
                        onPreviousRequested: tab.focusRow(categoryList, row.index - 1)
                        category: row.category
                        bank: row.bank
                        name: row.name
                        subtitle: row.subtitle
                        sizeText: row.sizeText
                        logoUrl: row.header ? "" : row.logoUrl
                        abbr: row.abbr
                        bankKey: row.bankKey
                        step: row.step
                    }
                }
            }
        }
    }
}
