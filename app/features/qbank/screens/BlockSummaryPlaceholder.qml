pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// Stands in for the block summary under its route name until the summary screen arrives: it takes the summary's
// arguments, lists the block's questions, and closes with a question to review ({"qid", "reviewIds"}) or, by its
// back button, with nothing.
Screen {
    id: screen
    objectName: "BlockSummaryScreen"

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

    function review(qid) {
        App.navigator.pop({ qid: qid, reviewIds: screen.questionIds })
    }

    header: AppBar {
        title: "Block Summary"
        subtitle: screen.bank ? String(screen.bank.name || "") : ""
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        AppText {
            Layout.fillWidth: true
            text: "The block has ended. Choose a question to review it."
            color: App.themeX.textPrimary
            font.pixelSize: 15
        }
        Button {
            objectName: "summaryReviewAll"
            focus: true
            enabled: screen.questionIds.length > 0
            highlighted: true
            Material.accent: App.themeX.accent
            text: "Review All"
            onClicked: screen.review(screen.questionIds[0])
        }
        ListView {
            objectName: "summaryQuestions"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.questionIds
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                text: "Question " + (row.index + 1) + "   #" + row.modelData
                onClicked: screen.review(row.modelData)
            }
        }
    }
}
