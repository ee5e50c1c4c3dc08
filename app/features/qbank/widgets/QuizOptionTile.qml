pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// One answer option: the letter badge, the text (plain, or through the rich-text layer when it holds an image, a
// table, a list or media) and the state mark; its box by the look QuizScreenState chose. A click answers; a right
// click, the menu key or a long press crosses it out.
ItemDelegate {
    id: tile
    objectName: "quizOption"

    required property QuizScreenState quiz
    required property var answerId
    required property string letter
    required property string plain
    required property string html
    required property bool rich
    required property string look
    required property string mark
    required property bool crossedOut
    required property bool selected
    property real textScale: 1
    property real maxFigureHeight: 400

    readonly property bool green: tile.look === "correctSelected" || tile.look === "correct"
    readonly property bool red: tile.look === "wrongSelected"
    readonly property color markColor: tile.green ? App.themeX.quizCorrect : tile.red ? App.themeX.quizWrong
        : tile.look === "selected" ? App.themeX.accent : tile.look === "crossed" ? App.themeX.quizCrossedBadge
        : App.themeX.quizBadge
    readonly property color textColor: tile.crossedOut ? App.themeX.quizCrossedText : App.themeX.textPrimary

    Accessible.name: tile.letter + ". " + (tile.rich ? "" : tile.plain)
    padding: 12
    focusPolicy: Qt.StrongFocus

    background: Rectangle {
        radius: 10
        color: tile.green ? App.themeX.quizCorrectFill : tile.red ? App.themeX.quizWrongFill
            : tile.look === "selected" ? App.themeX.quizSelectedFill
            : tile.look === "crossed" ? App.themeX.quizCrossedFill : App.themeX.surfaceColor
        border.width: tile.green || tile.red ? 1.5 : tile.visualFocus ? 2 : 1
        border.color: tile.green || tile.red || tile.look === "selected" || tile.visualFocus ? tile.markColor
            : App.themeX.borderColor
    }

    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            objectName: "quizOptionBadge"
            Layout.alignment: Qt.AlignTop
            implicitWidth: 30
            implicitHeight: 30
            radius: 15
            color: tile.markColor
            AppText {
                anchors.centerIn: parent
                text: tile.letter
                color: App.themeX.onAccent
                font.bold: true
                font.pixelSize: 14
            }
        }
        AppText {
            objectName: "quizOptionText"
            visible: !tile.rich
            Layout.fillWidth: true
            text: tile.plain
            color: tile.textColor
            font.strikeout: tile.crossedOut
            font.pixelSize: 15 * tile.textScale
            lineHeight: 1.45
            wrapMode: Text.Wrap
        }
        RichText {
            objectName: "quizOptionRich"
            visible: tile.rich
            Layout.fillWidth: true
            // A rich text's implicit width is the width it is given: the row must not size it by that (a polish loop).
            Layout.preferredWidth: 0
            html: tile.rich ? tile.html : ""
            color: tile.textColor
            mediaStep: tile.quiz.mediaStep
            fontPixelSize: 15 * tile.textScale
            lineHeight: 1.45
            maxImageHeight: tile.maxFigureHeight
            interactive: false
        }
        AppIcon {
            objectName: "quizOptionIcon"
            visible: tile.mark.length > 0
            Layout.alignment: Qt.AlignVCenter
            name: tile.mark
            color: tile.markColor
            implicitWidth: 22
            implicitHeight: 22
        }
    }

    onClicked: tile.quiz.tapOption(tile.answerId)
    onPressAndHold: tile.quiz.crossOutOption(tile.answerId)
    Keys.onMenuPressed: tile.quiz.crossOutOption(tile.answerId)
    Keys.onReturnPressed: tile.quiz.tapOption(tile.answerId)
    Keys.onEnterPressed: tile.quiz.tapOption(tile.answerId)
    // Only the right button: a left press goes on to the tile.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: tile.quiz.crossOutOption(tile.answerId)
    }
}
