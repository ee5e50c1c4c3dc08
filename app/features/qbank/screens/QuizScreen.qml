pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The quiz player's place in the navigation; the player itself is not there yet.
// TODO(the quiz player issue): the question screen.
FocusScope {
    id: screen
    focus: true
    objectName: "QuizScreen"
    property bool autoStart: true

    // What every opener builds the player with, so that the quiz route can hand the arguments on unchanged.
    property var bank: null
    property string blockId
    property var questionIds: []
    property string mode: "tutor"
    property var initialAnswers: ({})
    property var initialSataPicks: ({})
    property var initialRevealed: []
    property var initialTextAnswers: ({})
    property int initialCorrectCount: 0
    property var initialCorrectness: ({})
    property bool completed: false
    property string subjects
    property string systems
    property string qids
    property int startIndex: 0
    property var secPerQ: null
    property bool revealAnswers: false
    property int elapsedSeconds: 0
    property var prefetched: null
    // Given by the quiz route.
    property QuizController controller: null

    Rectangle {
        anchors.fill: parent
        color: App.themeX.bgColor
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: "The quiz player is not available yet."
            color: App.themeX.textPrimary
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Close"
            onClicked: App.navigator.pop()
        }
    }
}
