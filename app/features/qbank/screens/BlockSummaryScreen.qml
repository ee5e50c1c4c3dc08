pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The report on one block: score, counts, time, mode, the peer average, the subjects, the tagged reasons and each
// question's verdict. BlockSummaryScreenState works everything out; this file lays it out. A question row closes
// the screen with {"qid", "reviewIds"}; the close button and Escape close it with nothing.
Screen {
    id: screen
    objectName: "BlockSummaryScreen"
    handlesState: false

    property var bank: null
    property string mode
    property var questionIds: []
    property var questions: null
    property var answers: ({})
    property int elapsedSeconds: 0
    property string subjects
    property string systems
    property string qids
    property var initialCorrectness: null
    property var correctness: ({})

    readonly property BlockSummaryScreenState summary: summaryState

    function review(qid) {
        App.navigator.pop(summaryState.reviewResult(qid))
    }

    controller: BlockSummaryScreenState {
        id: summaryState
        app: App
        arguments: ({
            bank: screen.bank,
            mode: screen.mode,
            questionIds: screen.questionIds,
            questions: screen.questions,
            answers: screen.answers,
            elapsedSeconds: screen.elapsedSeconds,
            subjects: screen.subjects,
            systems: screen.systems,
            qids: screen.qids,
            initialCorrectness: screen.initialCorrectness,
            correctness: screen.correctness
        })
    }

    header: AppBar {
        title: "Block Summary"
        leading: "close"
        color: App.themeX.accent
        foreground: App.themeX.onAccent
        ToolButton {
            id: copyButton
            objectName: "summaryCopy"
            Accessible.name: "Copy QIDs"
            ToolTip.text: "Copy QIDs"
            ToolTip.visible: hovered || visualFocus
            icon.source: "qrc:/assets/icons/content_copy.svg"
            icon.color: App.themeX.onAccent
            onClicked: copyMenu.open()
            Menu {
                id: copyMenu
                objectName: "summaryCopyMenu"
                y: copyButton.height
                width: 240
                MenuItem {
                    objectName: "summaryCopyAll"
                    text: "Copy all QIDs"
                    onTriggered: summaryState.copyAllIds()
                }
                MenuItem {
                    objectName: "summaryCopyIncorrect"
                    text: "Copy incorrect QIDs"
                    enabled: summaryState.incorrectCount > 0
                    onTriggered: summaryState.copyIncorrectIds()
                }
            }
        }
    }

    component Disc: Rectangle {
        id: disc
        property string label
        property string value
        property color tone
        property real diameter: 72
        implicitWidth: disc.diameter
        implicitHeight: disc.diameter
        radius: disc.diameter / 2
        color: Qt.alpha(disc.tone, 0.12)
        border.width: 3
        border.color: disc.tone
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 0
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: disc.label
                color: App.themeX.textSecondary
                font.pixelSize: Math.max(10, Math.min(14, disc.diameter * 0.14))
            }
            AppText {
                objectName: "discValue"
                Layout.alignment: Qt.AlignHCenter
                text: disc.value
                color: disc.tone
                font.pixelSize: Math.max(13, Math.min(18, disc.diameter * 0.18))
                font.weight: Font.Bold
            }
        }
    }

    component Card: Rectangle {
        default property alias body: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 24
        radius: 12
        color: App.themeX.cardColor
        border.color: App.themeX.borderColor
        ColumnLayout {
            id: inner
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
        }
    }

    component FilterButton: Button {
        id: fb
        property int value
        property color tone
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        flat: true
        Material.foreground: fb.tone
        font.weight: Font.DemiBold
        onClicked: summaryState.filter = fb.value
        background: Rectangle {
            radius: 8
            color: summaryState.filter === fb.value ? Qt.alpha(fb.tone, 25 / 255) : App.themeX.cardColor
            border.width: fb.visualFocus ? 2 : 0
            border.color: fb.tone
        }
    }

    Flickable {
        id: page
        objectName: "summaryPage"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: page.width - 32
            spacing: 12

            Card {
                objectName: "summaryHeaderCard"
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        AppText {
                            objectName: "summaryBankName"
                            Layout.fillWidth: true
                            text: summaryState.bankName
                            color: App.themeX.textPrimary
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                        }
                        AppText {
                            objectName: "summaryHeaderLine"
                            text: summaryState.headerLine
                            color: App.themeX.textSecondary
                            font.pixelSize: 13
                        }
                        AppText {
                            objectName: "summaryModeLine"
                            text: summaryState.modeLine
                            color: App.themeX.textSecondary
                            font.pixelSize: 13
                        }
                        BlockFilterPills {
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            model: summaryState.pillList
                        }
                    }
                    Disc {
                        objectName: "summaryHeaderDisc"
                        label: "Score"
                        value: summaryState.scoreText
                        tone: App.themeX[summaryState.scoreTone]
                    }
                }
            }

            Card {
                objectName: "summaryScoreCard"
                RowLayout {
                    id: discs
                    Layout.fillWidth: true
                    readonly property real diameter: Math.max(72, Math.min(110, (column.width - 24 - 24) / 3))
                    Item { Layout.fillWidth: true }
                    Disc {
                        objectName: "summaryScoreDisc"
                        diameter: discs.diameter
                        label: "Score"
                        value: summaryState.scoreText
                        tone: App.themeX[summaryState.scoreTone]
                    }
                    Item { Layout.fillWidth: true }
                    Disc {
                        objectName: "summaryCorrectDisc"
                        diameter: discs.diameter
                        label: "Correct"
                        value: summaryState.correctText
                        tone: App.themeX.scoreBlue
                    }
                    Item { Layout.fillWidth: true }
                    Disc {
                        objectName: "summaryAvgDisc"
                        diameter: discs.diameter
                        label: "Avg Score"
                        value: summaryState.avgText
                        tone: App.themeX.scoreOrange
                    }
                    Item { Layout.fillWidth: true }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: App.themeX.dividerColor
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    FilterButton {
                        objectName: "summaryFilterAll"
                        value: BlockSummaryScreenState.All
                        tone: App.themeX.accent
                        text: "All  (" + summaryState.questionCount + ")"
                    }
                    FilterButton {
                        objectName: "summaryFilterIncorrect"
                        value: BlockSummaryScreenState.Incorrect
                        tone: App.themeX.destructive
                        text: "Incorrect  (" + summaryState.incorrectCount + ")"
                    }
                    FilterButton {
                        objectName: "summaryFilterCorrect"
                        value: BlockSummaryScreenState.Correct
                        tone: App.themeX.scoreCorrectButton
                        text: "Correct  (" + summaryState.correctCount + ")"
                    }
                }
            }

            AppText {
                visible: subjectRepeater.count > 0
                text: "Performance by Subject"
                color: App.themeX.textPrimary
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Repeater {
                id: subjectRepeater
                model: summaryState.subjects
                delegate: Card {
                    id: subjectCard
                    required property string name
                    required property string percentText
                    required property real share
                    required property string countText
                    required property string tone
                    objectName: "summarySubject"
                    RowLayout {
                        Layout.fillWidth: true
                        AppText {
                            Layout.fillWidth: true
                            text: subjectCard.name
                            color: App.themeX.textPrimary
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        AppText {
                            text: subjectCard.percentText
                            color: App.themeX[subjectCard.tone]
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        value: subjectCard.share
                        Material.accent: App.themeX[subjectCard.tone]
                    }
                    AppText {
                        text: subjectCard.countText
                        color: App.themeX.textSecondary
                        font.pixelSize: 12
                    }
                }
            }

            AppText {
                visible: summaryState.hasReflections
                text: "Why I Got Them Wrong"
                color: App.themeX.textPrimary
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Card {
                objectName: "summaryReasons"
                visible: summaryState.hasReflections
                RowLayout {
                    Layout.fillWidth: true
                    AppText {
                        Layout.fillWidth: true
                        text: "THIS BLOCK"
                        color: App.themeX.textSecondary
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        font.letterSpacing: 1
                    }
                    Rectangle {
                        radius: 10
                        color: App.themeX.accentTint
                        implicitWidth: badge.implicitWidth + 16
                        implicitHeight: badge.implicitHeight + 6
                        AppText {
                            id: badge
                            objectName: "summaryReasonsBadge"
                            anchors.centerIn: parent
                            text: summaryState.reflectionsBadge
                            color: App.themeX.accent
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                }
                Repeater {
                    model: summaryState.reasons
                    delegate: ColumnLayout {
                        id: reasonRow
                        required property string label
                        required property string countText
                        required property real share
                        required property string tone
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            AppText {
                                Layout.fillWidth: true
                                text: reasonRow.label
                                color: App.themeX.textPrimary
                                font.pixelSize: 14
                            }
                            AppText {
                                text: reasonRow.countText
                                color: App.themeX.textSecondary
                                font.pixelSize: 13
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 6
                            radius: 3
                            color: Qt.alpha(App.themeX[reasonRow.tone], 0.12)
                            Rectangle {
                                width: parent.width * reasonRow.share
                                height: parent.height
                                radius: 3
                                color: App.themeX[reasonRow.tone]
                            }
                        }
                    }
                }
            }

            AppText {
                objectName: "summaryQuestionsHeader"
                text: summaryState.questionsHeader
                color: App.themeX.textPrimary
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Card {
                visible: rowRepeater.count === 0
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "No questions in this filter."
                    color: App.themeX.textSecondary
                    font.pixelSize: 14
                }
            }
            Repeater {
                id: rowRepeater
                model: summaryState.rows
                delegate: ItemDelegate {
                    id: questionRow
                    required property var qid
                    required property int number
                    required property string title
                    required property string detail
                    required property string status
                    objectName: "summaryRow"
                    Layout.fillWidth: true
                    Accessible.name: "#" + questionRow.number + " " + questionRow.title
                    onClicked: screen.review(questionRow.qid)
                    Keys.onReturnPressed: questionRow.clicked()
                    Keys.onEnterPressed: questionRow.clicked()
                    background: Rectangle {
                        radius: 10
                        color: questionRow.down ? App.themeX.accentTint : App.themeX.cardColor
                        border.width: questionRow.visualFocus ? 2 : 1
                        border.color: questionRow.visualFocus ? App.themeX.accent : App.themeX.borderColor
                    }
                    contentItem: RowLayout {
                        spacing: 10
                        AppIcon {
                            name: questionRow.status === "omitted" ? "minus_circle"
                                : questionRow.status === "correct" ? "check_circle" : "cancel"
                            color: questionRow.status === "omitted" ? App.themeX.quizOmitted
                                : questionRow.status === "correct" ? App.themeX.quizCorrect : App.themeX.scoreRed
                            implicitWidth: 22
                            implicitHeight: 22
                        }
                        AppText {
                            text: "#" + questionRow.number
                            color: App.themeX.scoreBlue
                            font.pixelSize: 13
                            font.weight: Font.Bold
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                objectName: "summaryRowTitle"
                                Layout.fillWidth: true
                                text: questionRow.title
                                color: App.themeX.textPrimary
                                font.pixelSize: 14
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            AppText {
                                visible: questionRow.detail.length > 0
                                Layout.fillWidth: true
                                text: questionRow.detail
                                color: App.themeX.textSecondary
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                            AppText {
                                objectName: "summaryOmitted"
                                visible: questionRow.status === "omitted"
                                text: "Omitted"
                                color: App.themeX.scoreOrange
                                font.pixelSize: 12
                                font.italic: true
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
            }
        }
    }
}
