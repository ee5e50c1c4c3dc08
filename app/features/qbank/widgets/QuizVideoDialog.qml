pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Torvane

// The video player of a question's medium: the picture at its aspect ratio (16:9 until the file tells), a save
// button over its top right corner, and our own controls below it: play/pause, a position slider and mm:ss. It
// starts playing when shown and does not loop. Space plays or pauses, ← and → step 5 s, Escape or a click outside
// close it; the save button closes it with "save" for the question screen to save the file.
DialogContent {
    id: dialog
    objectName: "quizVideoDialog"

    property MediaPlayback player: null

    dialogWidth: 960
    initialFocus: playButton
    Keys.onSpacePressed: event => {
        if (dialog.player)
            dialog.player.togglePlay()
        event.accepted = true
    }
    Keys.onLeftPressed: if (dialog.player) dialog.player.skip(-5000)
    Keys.onRightPressed: if (dialog.player) dialog.player.skip(5000)

    Component.onCompleted: {
        if (dialog.player) {
            dialog.player.setVideoOutput(video)
            dialog.player.play()
        }
    }

    Rectangle {
        objectName: "quizVideoFrame"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(width / (dialog.player ? dialog.player.aspectRatio : 16 / 9),
                                         (dialog.Window.window ? dialog.Window.window.height : 720) * 0.7)
        color: App.themeX.viewerScrim
        VideoOutput {
            id: video
            objectName: "quizVideoOutput"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
        }
        ToolButton {
            objectName: "quizVideoSave"
            anchors.top: parent.top
            anchors.right: parent.right
            ToolTip.visible: hovered
            ToolTip.text: "Save to your library"
            Accessible.name: "Save to your library"
            icon.source: "qrc:/assets/icons/bookmark_border.svg"
            icon.color: App.themeX.viewerForeground
            Keys.onSpacePressed: event => event.accepted = false
            onClicked: dialog.finished("save")
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        RoundButton {
            id: playButton
            objectName: "quizVideoPlay"
            readonly property bool playing: dialog.player ? dialog.player.playing : false
            flat: true
            Accessible.name: playButton.playing ? "Pause" : "Play"
            icon.source: playButton.playing ? "qrc:/assets/icons/pause.svg" : "qrc:/assets/icons/play.svg"
            icon.color: App.themeX.accent
            Keys.onSpacePressed: event => event.accepted = false
            onClicked: if (dialog.player) dialog.player.togglePlay()
        }
        AppText {
            text: dialog.player ? dialog.player.positionText : "00:00"
            color: App.themeX.textSecondary
            font.pixelSize: 12
        }
        Slider {
            id: slider
            objectName: "quizVideoSlider"
            Layout.fillWidth: true
            focusPolicy: Qt.NoFocus
            from: 0
            to: 1
            enabled: dialog.player ? dialog.player.sliderEnabled : false
            value: dialog.player ? dialog.player.sliderValue : 0
            onMoved: if (dialog.player) dialog.player.seekTo(slider.value)
        }
        AppText {
            text: dialog.player ? dialog.player.durationText : "00:00"
            color: App.themeX.textSecondary
            font.pixelSize: 12
        }
        ToolButton {
            objectName: "quizVideoClose"
            Accessible.name: "Close"
            icon.source: "qrc:/assets/icons/close.svg"
            icon.color: App.themeX.textSecondary
            Keys.onSpacePressed: event => event.accepted = false
            onClicked: dialog.finished(null)
        }
    }
}
