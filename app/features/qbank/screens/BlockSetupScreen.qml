pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// Composes a new block from one bank: the search, the filter rows under a live count, "Start Quiz", the links to
// the bank's bookmarks and blocks, and the reset. Every rule is the controller's.
Screen {
    id: screen
    objectName: "BlockSetupScreen"
    // A QBankModel and a QBankCategory, from the QBank tab.
    property var bank
    property var category
    keepsContentWithData: true
    // The route's own object: the bookmarks and the reset, whose success reloads the setup.
    property BlockSetupController route: BlockSetupController {
        app: App
        bank: screen.bank
        category: screen.category
        onMetaReloadRequested: state.retry()
    }
    controller: BlockSetupScreenState {
        id: state
        app: App
        bank: screen.bank
        category: screen.category
        highlightColor: App.themeX.accent
    }
    header: AppBar {
        title: state.bankName
        color: App.themeX.accent
        foreground: App.themeX.titleBarForeground
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: pill.implicitWidth + 20
            implicitHeight: pill.implicitHeight + 8
            radius: height / 2
            color: App.themeX.scrim
            AppText {
                id: pill
                anchors.centerIn: parent
                text: state.bankCountText
                color: App.themeX.titleBarForeground
                font.pixelSize: 13
            }
        }
    }

    // The row whose sheet or dialog was opened last: the keyboard focus goes back to it when the popup closes.
    property Item lastRow: null
    // Back from a pushed screen (the bookmarks, the player): the keyboard is where it was.
    StackView.onActivated: {
        if (screen.lastRow)
            screen.lastRow.forceActiveFocus()
    }
    Connections {
        target: App.dialogs
        function onCountChanged() {
            if (App.dialogs.count === 0 && screen.lastRow)
                screen.lastRow.forceActiveFocus()
        }
    }

    component SectionHeader: AppText {
        Layout.topMargin: 14
        font.pixelSize: 12
        font.bold: true
        font.letterSpacing: 1
        color: App.themeX.textSecondary
        text: ""
    }

    // A filter row: its title, its value and a chevron; the whole card opens its sheet.
    component FilterRow: ItemDelegate {
        id: row
        property string title
        property string value
        Layout.fillWidth: true
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: row.activate()
        Keys.onEnterPressed: row.activate()
        Keys.onSpacePressed: row.activate()
        onPressed: screen.lastRow = row
        function activate() {
            screen.lastRow = row
            row.clicked()
        }
        background: Rectangle {
            radius: 10
            color: App.themeX.cardColor
            border.color: row.activeFocus ? App.themeX.accent : App.themeX.borderColor
            border.width: row.activeFocus ? 2 : 1
        }
        contentItem: RowLayout {
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    text: row.title
                    font.pixelSize: 12
                    color: App.themeX.textSecondary
                }
                AppText {
                    Layout.fillWidth: true
                    text: row.value
                    font.pixelSize: 16
                    color: App.themeX.textPrimary
                    elide: Text.ElideRight
                }
            }
            AppIcon {
                name: "chevron_right"
                color: App.themeX.textSecondary
                implicitWidth: 20
                implicitHeight: 20
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 32, 640)
            x: (parent.width - width) / 2
            y: 16
            spacing: 8

            // 1. the search
            AppTextField {
                id: searchField
                objectName: "blockSearchField"
                Layout.fillWidth: true
                // The keyboard starts in the search; Tab goes on through the rows.
                focus: true
                placeholderText: "Search questions in this bank"
                leftPadding: 38
                rightPadding: text.trim().length > 0 ? 40 : 12
                onTextChanged: state.onSearchChanged(text)
                Keys.onEscapePressed: event => {
                    if (searchField.text.length > 0) {
                        searchField.clear()
                        state.clearSearch()
                        event.accepted = true
                    } else {
                        event.accepted = false
                    }
                }
                AppIcon {
                    name: "search"
                    color: App.themeX.textSecondary
                    width: 20
                    height: 20
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                }
                ToolButton {
                    objectName: "clearSearchButton"
                    visible: searchField.text.trim().length > 0
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    icon.source: "qrc:/assets/icons/close.svg"
                    icon.color: App.themeX.textSecondary
                    ToolTip.visible: hovered
                    ToolTip.text: "Clear"
                    focusPolicy: Qt.NoFocus
                    onClicked: {
                        searchField.clear()
                        state.clearSearch()
                        flick.forceActiveFocus()
                    }
                }
            }

            SearchPanel {
                Layout.fillWidth: true
                visible: state.searchOpen
                state: state
            }

            // 2-5. questions
            SectionHeader { text: "QUESTIONS" }
            FilterRow {
                objectName: "subjectsRow"
                visible: state.hasSubjects
                title: "Subjects"
                value: state.subjectLabel
                onClicked: state.pickSubjects()
            }
            FilterRow {
                objectName: "systemsRow"
                visible: state.hasSystems
                title: "Systems"
                value: state.systemLabel
                onClicked: state.pickSystems()
            }
            FilterRow {
                objectName: "numberRow"
                title: "Number of Questions"
                value: String(state.numQuestions)
                onClicked: state.pickNumQuestions()
            }

            // 6-7. mode
            SectionHeader { text: "TEST MODE" }
            FilterRow {
                objectName: "modeRow"
                title: "Mode"
                value: state.testMode
                onClicked: state.pickMode()
            }
            FilterRow {
                objectName: "timeRow"
                visible: state.timed
                title: "Time per Question"
                value: state.timePerQuestionLabel
                onClicked: state.pickTimePerQuestion()
            }
            SwitchDelegate {
                objectName: "revealRow"
                visible: state.timed
                Layout.fillWidth: true
                checked: state.revealAnswersTimed
                onToggled: state.toggleReveal()
                background: Rectangle {
                    radius: 10
                    color: App.themeX.cardColor
                    border.color: App.themeX.borderColor
                }
                contentItem: ColumnLayout {
                    spacing: 2
                    AppText {
                        text: "Show Answers"
                        font.pixelSize: 16
                        color: App.themeX.textPrimary
                    }
                    AppText {
                        Layout.fillWidth: true
                        Layout.rightMargin: 60
                        text: state.revealSubtitle
                        font.pixelSize: 12
                        color: App.themeX.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }

            // 8-9. difficulty and status
            SectionHeader { text: "DIFFICULTY" }
            FilterRow {
                objectName: "difficultyRow"
                title: "Difficulty"
                value: state.difficultyLabel
                onClicked: state.pickDifficulty()
            }
            SectionHeader { text: "QUESTION STATUS" }
            FilterRow {
                objectName: "statusRow"
                title: "Status"
                value: state.statusLabel
                onClicked: state.pickStatus()
            }

            // 10. quick access
            SectionHeader { text: "QUICK ACCESS" }
            FilterRow {
                objectName: "bookmarksRow"
                title: "Bookmarked Questions"
                value: "View saved"
                onClicked: screen.route.openBookmarks()
            }
            FilterRow {
                objectName: "qidRow"
                title: "Go to Question by ID"
                value: "Enter QID(s)"
                onClicked: state.openQidSheet()
            }

            // 11. start
            ItemDelegate {
                id: startButton
                objectName: "startQuizButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: startButton.clicked()
                Keys.onEnterPressed: startButton.clicked()
                Keys.onSpacePressed: startButton.clicked()
                onClicked: {
                    screen.lastRow = startButton
                    state.startQuiz()
                }
                background: Rectangle {
                    radius: 12
                    color: App.themeX.accent
                    border.color: App.themeX.textPrimary
                    border.width: startButton.activeFocus ? 2 : 0
                }
                contentItem: ColumnLayout {
                    spacing: 4
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Start Quiz"
                        font.pixelSize: 18
                        font.bold: true
                        color: App.themeX.titleBarForeground
                    }
                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        visible: state.counting
                        running: visible
                        implicitWidth: 18
                        implicitHeight: 18
                    }
                    AppText {
                        objectName: "availableText"
                        Layout.alignment: Qt.AlignHCenter
                        visible: !state.counting
                        text: state.availableText
                        font.pixelSize: 13
                        color: App.themeX.titleBarForeground
                    }
                }
            }

            // 12. blocks of the bank
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Button {
                    objectName: "ongoingButton"
                    Layout.fillWidth: true
                    flat: true
                    text: "Ongoing Tests"
                    icon.source: "qrc:/assets/icons/play.svg"
                    icon.color: App.themeX.accent
                    onClicked: state.openHistory(0)
                }
                Button {
                    objectName: "completedButton"
                    Layout.fillWidth: true
                    flat: true
                    text: "Completed Tests"
                    icon.source: "qrc:/assets/icons/history.svg"
                    icon.color: App.themeX.accent
                    onClicked: state.openHistory(1)
                }
            }

            // 13. reset
            Button {
                objectName: "resetQbankButton"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                onClicked: screen.route.showResetDialog()
                contentItem: AppText {
                    text: "Reset this QBank"
                    color: App.themeX.dangerText
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
