pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The scrolling column of the question screen: the question card with its hint, the option tiles, and, once the
// answer shows, the result band, the explanation, the reflection chips, Ask AI and the references. Every size of
// text is multiplied by textScale.
ColumnLayout {
    id: column
    objectName: "quizQuestionColumn"

    required property QuizScreenState quiz
    property real textScale: 1
    property real maxFigureHeight: 400

    // A figure of the question, its hint or its explanation clicked: the screen shows it large.
    signal imageTapped(url source)

    spacing: 14

    function scaled(size) {
        return size * column.textScale
    }

    // ---- the question card
    Rectangle {
        objectName: "quizQuestionCard"
        Layout.fillWidth: true
        Layout.topMargin: 14
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        implicitHeight: card.implicitHeight
        radius: 12
        color: App.themeX.surfaceColor
        border.color: App.themeX.borderColor
        clip: true

        ColumnLayout {
            id: card
            width: parent.width
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: headerRow.implicitHeight + 20
                color: App.themeX.accent
                RowLayout {
                    id: headerRow
                    anchors.fill: parent
                    anchors.margins: 10
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 10
                    ColumnLayout {
                        spacing: 0
                        AppText {
                            objectName: "quizQuestionTitle"
                            text: column.quiz.questionTitle
                            color: App.themeX.onAccent
                            font.bold: true
                            font.pixelSize: column.scaled(16)
                            wrapMode: Text.NoWrap
                        }
                        AppText {
                            objectName: "quizQuestionId"
                            text: column.quiz.questionIdText
                            color: App.themeX.onAccent
                            opacity: 0.75
                            font.pixelSize: column.scaled(11)
                        }
                    }
                    Rectangle {
                        objectName: "quizSataBadge"
                        visible: column.quiz.isSata
                        implicitWidth: sataText.implicitWidth + 12
                        implicitHeight: sataText.implicitHeight + 4
                        radius: 4
                        color: App.themeX.quizPill
                        AppText {
                            id: sataText
                            anchors.centerIn: parent
                            text: "SATA"
                            color: App.themeX.onAccent
                            font.pixelSize: column.scaled(10)
                            font.bold: true
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    QuizHighlightBadge {
                        Layout.alignment: Qt.AlignVCenter
                        count: column.quiz.highlightCount
                        onClicked: column.quiz.showHighlights()
                    }
                    ColumnLayout {
                        spacing: 3
                        AppText {
                            objectName: "quizProgress"
                            Layout.alignment: Qt.AlignRight
                            text: column.quiz.progressText
                            color: App.themeX.onAccent
                            font.pixelSize: column.scaled(12)
                        }
                        Rectangle {
                            implicitWidth: 48
                            implicitHeight: 4
                            radius: 2
                            color: App.themeX.quizPill
                            Rectangle {
                                width: parent.width * column.quiz.progress
                                height: parent.height
                                radius: 2
                                color: App.themeX.onAccent
                            }
                        }
                    }
                }
            }

            QuizHtmlWebView {
                id: questionPage
                objectName: "quizQuestionPage"
                Layout.fillWidth: true
                Layout.margins: 16
                html: column.quiz.questionHtml
                zone: "question"
                highlights: column.quiz.questionHighlights
                mediaStep: column.quiz.mediaStep
                isDark: App.themeX.isDark
                fontScale: column.textScale
                maxImageHeight: column.maxFigureHeight
                // Taps, refused addresses and long presses go to the question's media layer.
                tapHandler: column.quiz.media
                onTapUrl: url => column.quiz.openLink(url)
                onImageTapped: source => column.imageTapped(source)
                onTextSelected: (text, start, end) => column.quiz.pageTextSelected("question", text, start, end)
                onSelectionCleared: column.quiz.pageSelectionCleared()
                onHighlightTap: (id, colour) => column.quiz.pageHighlightTapped(id)
                // The highlights mark and unmark through the page.
                Component.onCompleted: column.quiz.attachHighlightPage("question", questionPage)
            }

            Button {
                objectName: "quizHintButton"
                visible: column.quiz.hintHtml.length > 0
                Layout.leftMargin: 16
                Layout.bottomMargin: column.quiz.hintShown ? 6 : 14
                flat: true
                text: column.quiz.hintShown ? "Hide Hint" : "Show Hint"
                icon.source: column.quiz.hintShown ? "qrc:/assets/icons/lightbulb_filled.svg" : "qrc:/assets/icons/lightbulb.svg"
                icon.color: App.themeX.accent
                Material.foreground: App.themeX.accent
                onClicked: column.quiz.toggleHint()
            }

            Rectangle {
                objectName: "quizHintBox"
                visible: column.quiz.hintShown && column.quiz.hintHtml.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 16
                implicitHeight: hintText.implicitHeight + 24
                radius: 8
                color: App.themeX.quizHintFill
                border.color: App.themeX.quizHintBorder
                RichText {
                    id: hintText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    html: column.quiz.hintShown ? column.quiz.hintHtml : ""
                    color: App.themeX.quizHintText
                    mediaStep: column.quiz.mediaStep
                    fontPixelSize: column.scaled(14.5)
                    lineHeight: 1.55
                    maxImageHeight: column.maxFigureHeight
                    onLinkTapped: url => column.quiz.openLink(url)
                    onImageTapped: source => column.imageTapped(source)
                }
            }
        }
    }

    // ---- the options
    AppText {
        objectName: "quizOptionsCaption"
        Layout.leftMargin: 18
        text: column.quiz.optionsCaption
        color: App.themeX.textSecondary
        font.pixelSize: column.scaled(12)
        font.bold: true
        font.letterSpacing: 0.8
    }

    Repeater {
        model: column.quiz.options
        delegate: QuizOptionTile {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            quiz: column.quiz
            textScale: column.textScale
            maxFigureHeight: column.maxFigureHeight
        }
    }

    Button {
        objectName: "quizSataSubmit"
        visible: column.quiz.sataSubmitVisible
        enabled: column.quiz.sataSubmitEnabled
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        highlighted: true
        Material.accent: App.themeX.accent
        text: "Submit Answers"
        onClicked: column.quiz.submitSata()
    }

    Button {
        objectName: "quizSingleSubmit"
        visible: column.quiz.singleSubmitVisible
        enabled: column.quiz.singleSubmitEnabled
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        highlighted: true
        Material.accent: App.themeX.accent
        text: "Submit Answer"
        onClicked: column.quiz.submitSingle()
    }

    // ---- the result, once the answer shows
    QuizResultSection {
        visible: column.quiz.resultVisible
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        quiz: column.quiz
        textScale: column.textScale
        maxFigureHeight: column.maxFigureHeight
        onImageTapped: source => column.imageTapped(source)
    }

    Rectangle {
        objectName: "quizReferences"
        visible: column.quiz.resultVisible && column.quiz.references.count > 0
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        implicitHeight: refColumn.implicitHeight + 28
        radius: 12
        color: App.themeX.surfaceColor
        border.color: App.themeX.borderColor
        // A plain column: a layout here kept its references' rows while a new answer replaced them, and crashed
        // arranging rows already gone.
        Column {
            id: refColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 8
            AppText {
                text: "REFERENCES"
                color: App.themeX.textSecondary
                font.pixelSize: column.scaled(12)
                font.bold: true
                font.letterSpacing: 0.8
            }
            Repeater {
                model: column.quiz.references
                delegate: RowLayout {
                    id: reference
                    required property string title
                    required property string link
                    required property string html
                    width: refColumn.width
                    spacing: 6
                    AppIcon {
                        visible: reference.link.length === 0
                        name: "article"
                        color: App.themeX.quizReferenceText
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    AppText {
                        visible: reference.link.length === 0
                        Layout.fillWidth: true
                        text: reference.title
                        color: App.themeX.quizReferenceText
                        font.pixelSize: column.scaled(13)
                    }
                    RichText {
                        visible: reference.link.length > 0
                        Layout.fillWidth: true
                        // A rich text's implicit width is the width it is given: the row must not size it by that (a polish loop).
                        Layout.preferredWidth: 0
                        html: reference.html
                        color: App.themeX.accent
                        fontPixelSize: column.scaled(13)
                        lineHeight: 1.4
                        onLinkTapped: url => column.quiz.openLink(url)
                    }
                }
            }
        }
    }
}
