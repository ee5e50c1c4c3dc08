pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The question navigator: a panel from the right edge with the bank's name, the counts, the legend, one numbered
// cell per question coloured by its state, and End Block. Escape closes it.
Drawer {
    id: drawer
    objectName: "quizNavigatorDrawer"

    required property QuizScreenState quiz

    edge: Qt.RightEdge
    // 82 % of the window, and no wider than a desktop panel needs to be for five columns.
    width: Math.min((drawer.parent ? drawer.parent.width : 800) * 0.82, 460)
    height: drawer.parent ? drawer.parent.height : 600
    focus: true
    Material.background: App.themeX.bgColor

    function fillOf(state) {
        return state === "flagged" ? App.themeX.quizFlagFill : state === "correct" ? App.themeX.quizCorrectFill
            : state === "incorrect" ? App.themeX.quizWrongFill : state === "hidden" ? App.themeX.quizHiddenFill
            : App.themeX.surfaceColor
    }
    function borderOf(state) {
        return state === "flagged" ? App.themeX.quizFlag : state === "correct" ? App.themeX.quizCorrect
            : state === "incorrect" ? App.themeX.quizWrong : state === "hidden" ? App.themeX.quizHiddenBorder
            : App.themeX.borderColor
    }

    onOpened: grid.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerColumn.implicitHeight + 32
            color: App.themeX.accent
            ColumnLayout {
                id: headerColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 4
                AppText {
                    Layout.fillWidth: true
                    text: drawer.quiz.bankName
                    color: App.themeX.onAccent
                    font.bold: true
                    font.pixelSize: 17
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                }
                AppText {
                    objectName: "quizNavigatorHeader"
                    text: drawer.quiz.navigatorHeader
                    color: App.themeX.onAccent
                    font.pixelSize: 13
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 14
            Repeater {
                model: [
                    { label: "Unanswered", kind: "unanswered" },
                    { label: "Correct", kind: "correct" },
                    { label: "Incorrect", kind: "incorrect" },
                    { label: "Flagged", kind: "flagged" },
                    { label: "Current", kind: "current" }
                ]
                delegate: Row {
                    id: legend
                    required property var modelData
                    spacing: 6
                    Rectangle {
                        width: 13
                        height: 13
                        radius: 3
                        anchors.verticalCenter: parent.verticalCenter
                        color: legend.modelData.kind === "current" ? App.themeX.quizCurrentFill
                            : drawer.fillOf(legend.modelData.kind)
                        border.width: 1
                        border.color: legend.modelData.kind === "current" ? App.themeX.accent
                            : drawer.borderOf(legend.modelData.kind)
                    }
                    AppText {
                        text: legend.modelData.label
                        color: App.themeX.textSecondary
                        font.pixelSize: 12
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: App.themeX.dividerColor
        }

        GridView {
            id: grid
            objectName: "quizNavigatorGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 14
            clip: true
            cellWidth: Math.floor(width / 5)
            cellHeight: cellWidth
            keyNavigationEnabled: true
            model: drawer.quiz.navigatorCells
            currentIndex: drawer.quiz.currentIndex
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: drawer.goTo(grid.currentIndex)
            Keys.onEnterPressed: drawer.goTo(grid.currentIndex)
            Keys.onSpacePressed: drawer.goTo(grid.currentIndex)
            delegate: Item {
                id: slot
                required property int index
                required property int number
                required property string look
                required property bool current
                width: grid.cellWidth
                height: grid.cellHeight
                // The soft glow of the current cell and the keyboard's focus ring, a ring behind the cell.
                Rectangle {
                    visible: slot.current || (grid.activeFocus && grid.currentIndex === slot.index)
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: 10
                    color: App.themeX.bgColor
                    border.width: 3
                    border.color: slot.current ? App.themeX.quizGlow : App.themeX.textPrimary
                }
                Rectangle {
                    objectName: "quizNavigatorCell"
                    anchors.fill: parent
                    anchors.margins: 4
                    radius: 8
                    color: drawer.fillOf(slot.look)
                    border.width: slot.current ? 2.5 : 1
                    border.color: slot.current ? App.themeX.accent : drawer.borderOf(slot.look)
                    Behavior on color {
                        ColorAnimation {
                            duration: 150
                        }
                    }
                    AppText {
                        anchors.centerIn: parent
                        text: String(slot.number)
                        color: slot.current ? App.themeX.accent : App.themeX.textPrimary
                        font.bold: slot.current
                        font.pixelSize: 15
                    }
                    TapHandler {
                        onTapped: drawer.goTo(slot.index)
                    }
                }
            }
        }

        Button {
            objectName: "quizNavigatorEnd"
            Layout.fillWidth: true
            Layout.margins: 14
            enabled: !drawer.quiz.reviewMode
            text: "End Block"
            icon.source: "qrc:/assets/icons/stop_circle.svg"
            highlighted: true
            Material.accent: App.themeX.quizWrong
            onClicked: {
                drawer.close()
                drawer.quiz.endBlock()
            }
        }
    }

    function goTo(index) {
        drawer.close()
        drawer.quiz.goToIndex(index)
    }
}
