pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The result of a question once its answer shows: the outcome band with the share of users who answered it right,
// the explanation, and for a wrong answer the reflection chips and Ask AI.
Rectangle {
    id: result
    objectName: "quizResult"

    required property QuizScreenState quiz
    property real textScale: 1
    property real maxFigureHeight: 400

    signal imageTapped(url source)

    implicitHeight: body.implicitHeight
    radius: 12
    color: App.themeX.surfaceColor
    border.color: App.themeX.borderColor
    clip: true

    ColumnLayout {
        id: body
        width: parent.width
        spacing: 0

        Rectangle {
            objectName: "quizOutcomeBand"
            Layout.fillWidth: true
            implicitHeight: 48
            color: result.quiz.outcome === "correct" ? App.themeX.quizCorrect
                : result.quiz.outcome === "incorrect" ? App.themeX.quizWrong : App.themeX.quizOmitted
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                AppIcon {
                    name: result.quiz.outcome === "correct" ? "check_circle_outline"
                        : result.quiz.outcome === "incorrect" ? "cancel" : "minus_circle"
                    color: App.themeX.onAccent
                    implicitWidth: 22
                    implicitHeight: 22
                }
                AppText {
                    objectName: "quizOutcomeTitle"
                    Layout.fillWidth: true
                    text: result.quiz.outcomeTitle
                    color: App.themeX.onAccent
                    font.bold: true
                    font.pixelSize: 16 * result.textScale
                }
                Rectangle {
                    objectName: "quizCorrectPercent"
                    visible: result.quiz.correctPercentText.length > 0
                    implicitWidth: percent.implicitWidth + 14
                    implicitHeight: percent.implicitHeight + 6
                    radius: height / 2
                    color: App.themeX.quizPill
                    AppText {
                        id: percent
                        anchors.centerIn: parent
                        text: result.quiz.correctPercentText
                        color: App.themeX.onAccent
                        font.pixelSize: 12
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10

            AppText {
                text: "EXPLANATION"
                color: App.themeX.textSecondary
                font.pixelSize: 12 * result.textScale
                font.bold: true
                font.letterSpacing: 0.8
            }
            QuizHtmlWebView {
                id: explanationPage
                objectName: "quizExplanationPage"
                visible: result.quiz.explanationHtml.length > 0
                Layout.fillWidth: true
                html: result.visible ? result.quiz.explanationHtml : ""
                zone: "explanation"
                highlights: result.quiz.explanationHighlights
                mediaStep: result.quiz.mediaStep
                isDark: App.themeX.isDark
                fontScale: result.textScale
                maxImageHeight: result.maxFigureHeight
                // Taps, refused addresses and long presses go to the question's media layer.
                tapHandler: result.quiz.media
                onTapUrl: url => result.quiz.openLink(url)
                onImageTapped: source => result.imageTapped(source)
                onTextSelected: (text, start, end) => result.quiz.pageTextSelected("explanation", text, start, end)
                onSelectionCleared: result.quiz.pageSelectionCleared()
                onHighlightTap: (id, colour) => result.quiz.pageHighlightTapped(id)
                // The highlights mark and unmark through the page.
                Component.onCompleted: result.quiz.attachHighlightPage("explanation", explanationPage)
            }
            AppText {
                objectName: "quizNoExplanation"
                visible: result.quiz.explanationHtml.length === 0
                text: "No explanation available."
                color: App.themeX.textSecondary
                font.pixelSize: 14 * result.textScale
            }

            AppText {
                visible: result.quiz.showsReflections
                Layout.topMargin: 6
                text: "WHY DID YOU GET THIS WRONG?"
                color: App.themeX.textSecondary
                font.pixelSize: 12 * result.textScale
                font.bold: true
                font.letterSpacing: 0.8
            }
            Flow {
                objectName: "quizReflectionChips"
                visible: result.quiz.showsReflections
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: result.quiz.reflectionChips
                    delegate: AbstractButton {
                        id: chip
                        objectName: "quizReflectionChip"
                        required property string code
                        required property string label
                        required property bool selected
                        focusPolicy: Qt.StrongFocus
                        padding: 8
                        leftPadding: 12
                        rightPadding: 12
                        text: chip.label
                        Accessible.name: chip.label
                        background: Rectangle {
                            radius: height / 2
                            color: chip.selected ? App.themeX.accent : App.themeX.quizSelectedFill
                            border.color: chip.visualFocus ? App.themeX.textPrimary : chip.selected ? App.themeX.accent
                                : App.themeX.quizChipBorder
                            border.width: chip.visualFocus ? 2 : 1
                            Behavior on color {
                                ColorAnimation {
                                    duration: 180
                                }
                            }
                        }
                        contentItem: RowLayout {
                            spacing: 4
                            AppIcon {
                                visible: chip.selected
                                name: "check_circle"
                                color: App.themeX.onAccent
                                implicitWidth: 14
                                implicitHeight: 14
                            }
                            AppText {
                                text: chip.label
                                color: chip.selected ? App.themeX.onAccent : App.themeX.accent
                                font.pixelSize: 13 * result.textScale
                                font.weight: chip.selected ? Font.DemiBold : Font.Normal
                            }
                        }
                        onClicked: result.quiz.chooseReflection(chip.code)
                        Keys.onReturnPressed: result.quiz.chooseReflection(chip.code)
                        Keys.onEnterPressed: result.quiz.chooseReflection(chip.code)
                    }
                }
            }
            Button {
                objectName: "quizAskAi"
                visible: result.quiz.showsReflections
                Layout.fillWidth: true
                flat: true
                text: "Ask AI"
                icon.source: "qrc:/assets/icons/sparkle.svg"
                icon.color: App.themeX.accent
                Material.foreground: App.themeX.accent
                onClicked: result.quiz.askAi()
            }
        }
    }
}
