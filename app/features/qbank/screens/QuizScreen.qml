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
    property string blockId
    property bool autoStart: true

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
