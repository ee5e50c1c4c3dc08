pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// A bank's blocks on two tabs, Ongoing and Completed, with a search by name. BlockHistoryScreenState holds every
// rule; this file lays the cards out. Enter or a click opens a card; right click, the context-menu key or
// Shift+F10 opens its options; F5 and the refresh button reload.
Screen {
    id: screen
    objectName: "BlockHistoryScreen"

    property var bank: null
    property var category: null
    property int initialTab: 0
    property var highlightBlockId: null

    readonly property BlockHistoryScreenState history: historyState

    controller: BlockHistoryScreenState {
        id: historyState
        app: App
        arguments: ({ bank: screen.bank, category: screen.category, initialTab: screen.initialTab,
                      highlightBlockId: screen.highlightBlockId })
    }
    errorTitle: "Could not load your blocks"

    Shortcut {
        sequence: "F5"
        onActivated: historyState.refresh()
    }

    header: AppBar {
        title: historyState.bankName
        subtitle: "Test History"
        RefreshButton {
            controller: historyState
        }
        bottomItem: TabBar {
            id: tabs
            objectName: "historyTabs"
            visible: !historyState.loading
            Material.accent: App.themeX.onAccent
            Material.foreground: App.themeX.onAccent
            currentIndex: historyState.tab
            onCurrentIndexChanged: historyState.tab = tabs.currentIndex
            TabButton {
                objectName: "historyTabOngoing"
                text: historyState.ongoingTitle
            }
            TabButton {
                objectName: "historyTabCompleted"
                text: historyState.completedTitle
            }
        }
    }

    component BlockCard: ItemDelegate {
        id: card
        required property string blockId
        required property string name
        required property bool hasCustomName
        required property bool timed
        required property string timeLeftText
        required property string questionsText
        required property string dateText
        required property string progressText
        required property real progress
        required property bool completed
        required property string discLabel
        required property string discValue
        required property string discTone
        required property bool highlightedCard
        required property var pills
        objectName: "historyCard"
        width: ListView.view ? ListView.view.width : implicitWidth
        padding: 12
        Accessible.name: card.name
        onClicked: historyState.openBlock(card.blockId)
        Keys.onReturnPressed: historyState.openBlock(card.blockId)
        Keys.onEnterPressed: historyState.openBlock(card.blockId)
        Keys.onMenuPressed: historyState.showOptions(card.blockId)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                historyState.showOptions(card.blockId)
                event.accepted = true
            }
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: historyState.showOptions(card.blockId)
        }
        onPressAndHold: historyState.showOptions(card.blockId)
        background: Rectangle {
            radius: 12
            color: App.themeX.cardColor
            border.width: card.highlightedCard || card.visualFocus ? 2 : 1
            border.color: card.highlightedCard || card.visualFocus ? App.themeX.accent : App.themeX.borderColor
        }
        contentItem: RowLayout {
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    AppText {
                        objectName: "historyCardName"
                        Layout.fillWidth: true
                        text: card.name
                        color: App.themeX.textPrimary
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        maximumLineCount: card.hasCustomName ? 6 : 2
                        elide: Text.ElideRight
                    }
                    ToolButton {
                        objectName: "historyRename"
                        Accessible.name: "Rename"
                        ToolTip.text: "Rename"
                        ToolTip.visible: hovered || visualFocus
                        text: card.hasCustomName ? "✎" : "✐"
                        onClicked: historyState.showRename(card.blockId)
                    }
                }
                RowLayout {
                    visible: card.timed
                    spacing: 4
                    AppIcon {
                        name: "timer"
                        color: App.themeX.scoreOrange
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    AppText {
                        objectName: "historyTimed"
                        text: "Timed" + (card.timeLeftText.length > 0 ? "  " + card.timeLeftText : "")
                        color: App.themeX.scoreOrange
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                AppText {
                    text: card.questionsText + "  •  " + card.dateText
                    color: App.themeX.textSecondary
                    font.pixelSize: 12
                }
                AppText {
                    text: card.progressText
                    color: card.completed ? App.themeX.textSecondary : App.themeX.accent
                    font.pixelSize: 13
                }
                ProgressBar {
                    visible: !card.completed
                    Layout.fillWidth: true
                    value: card.progress
                    Material.accent: App.themeX.scoreOrange
                }
                BlockFilterPills {
                    Layout.fillWidth: true
                    model: card.pills
                    idleFill: App.themeX.inputFill
                    idleText: App.themeX.textSecondary
                }
            }
            Rectangle {
                implicitWidth: 72
                implicitHeight: 72
                radius: 36
                color: Qt.alpha(App.themeX[card.discTone], 0.12)
                border.width: 3
                border.color: App.themeX[card.discTone]
                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: 0
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        text: card.discLabel
                        color: App.themeX.textSecondary
                        font.pixelSize: 11
                    }
                    AppText {
                        objectName: "historyDisc"
                        Layout.alignment: Qt.AlignHCenter
                        text: card.discValue
                        color: App.themeX[card.discTone]
                        font.pixelSize: 15
                        font.weight: Font.Bold
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        AppTextField {
            id: search
            objectName: "historySearch"
            Layout.fillWidth: true
            placeholderText: "Search by your block name…"
            onTextEdited: historyState.query = search.text
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: historyState.tab
            Repeater {
                model: [historyState.ongoing, historyState.completed]
                delegate: Item {
                    id: page
                    required property var modelData
                    required property int index
                    ListView {
                        id: list
                        objectName: page.index === 0 ? "historyOngoing" : "historyCompleted"
                        anchors.fill: parent
                        clip: true
                        spacing: 8
                        keyNavigationEnabled: true
                        model: page.modelData
                        delegate: BlockCard {}
                    }
                    EmptyState {
                        anchors.centerIn: parent
                        visible: list.count === 0
                        title: page.index === 0 ? "No ongoing tests." : "No completed tests yet."
                        message: page.index === 0 ? "Start a new block to begin." : "Start a block to see your results here."
                    }
                }
            }
        }
    }
}
