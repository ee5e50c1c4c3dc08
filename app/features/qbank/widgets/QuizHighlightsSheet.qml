pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// A question's highlights by zone ("Question", "Explanation"), each as its plain text in its colour with a remove
// button; "None yet" for a zone without any. A row's remove closes the sheet with that highlight's id; Escape
// closes it with nothing. At most 60 % of the window high; the rows scroll.
SheetContent {
    id: sheet
    objectName: "quizHighlightsSheet"

    required property QuizHighlights highlights

    title: sheet.highlights.panelTitle
    maximumHeight: sheet.windowHeight * 0.6

    component Section: ColumnLayout {
        id: section
        property string heading
        property var rows
        Layout.fillWidth: true
        spacing: 8
        AppText {
            text: section.heading
            color: App.themeX.textSecondary
            font.pixelSize: 13
            font.bold: true
        }
        AppText {
            objectName: "quizHighlightsNone"
            visible: section.rows.count === 0
            text: "None yet"
            color: App.themeX.textSecondary
            font.pixelSize: 14
        }
        Repeater {
            model: section.rows
            delegate: RowLayout {
                id: entry
                required property string highlightId
                required property string text
                required property string color
                required property bool removable
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    objectName: "quizHighlightRow"
                    Layout.fillWidth: true
                    implicitHeight: rowText.implicitHeight + 16
                    radius: 8
                    color: entry.color === "green" ? App.themeX.hlRowGreen
                        : entry.color === "blue" ? App.themeX.hlRowBlue
                        : entry.color === "pink" ? App.themeX.hlRowPink
                        : App.themeX.hlRowYellow
                    AppText {
                        id: rowText
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.margins: 8
                        text: entry.text
                        color: App.themeX.hlRowText
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
                ToolButton {
                    objectName: "quizHighlightRowRemove"
                    enabled: entry.removable
                    Accessible.name: "Remove"
                    ToolTip.text: "Remove"
                    ToolTip.visible: hovered || visualFocus
                    focusPolicy: Qt.StrongFocus
                    icon.source: "qrc:/assets/icons/cancel.svg"
                    icon.color: App.themeX.quizWrong
                    onClicked: sheet.finished(entry.highlightId)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }
        }
    }

    Section {
        objectName: "quizHighlightsQuestion"
        heading: "Question"
        rows: sheet.highlights.panelQuestionRows
    }
    Section {
        objectName: "quizHighlightsExplanation"
        Layout.topMargin: 8
        heading: "Explanation"
        rows: sheet.highlights.panelExplanationRows
    }
}
