pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The audio player of a question's medium: the file's name, a position slider with the position and the length
// (mm:ss) below its ends, a large play/pause button, Save and Close. Space plays or pauses, ← and → step 5 s back
// and forward, Escape or a click outside close it. "Save" closes it with "save" for the question screen to save
// the file.
DialogContent {
    id: dialog
    objectName: "quizAudioDialog"

    property MediaPlayback player: null

    initialFocus: playButton
    Keys.onSpacePressed: event => {
        if (dialog.player)
            dialog.player.togglePlay()
        event.accepted = true
    }
    Keys.onLeftPressed: if (dialog.player) dialog.player.skip(-5000)
    Keys.onRightPressed: if (dialog.player) dialog.player.skip(5000)

    AppIcon {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 48
        Layout.preferredHeight: 48
        name: "audio_track"
        color: App.themeX.accent
    }
    AppText {
        objectName: "quizAudioName"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideMiddle
        text: dialog.player ? dialog.player.title : ""
        color: App.themeX.textSecondary
        font.pixelSize: 13
    }
    Slider {
        id: slider
        objectName: "quizAudioSlider"
        Layout.fillWidth: true
        focusPolicy: Qt.NoFocus
        from: 0
        to: 1
        enabled: dialog.player ? dialog.player.sliderEnabled : false
        value: dialog.player ? dialog.player.sliderValue : 0
        onMoved: if (dialog.player) dialog.player.seekTo(slider.value)
    }
    RowLayout {
        Layout.fillWidth: true
        AppText {
            objectName: "quizAudioPosition"
            text: dialog.player ? dialog.player.positionText : "00:00"
            color: App.themeX.textSecondary
            font.pixelSize: 12
        }
        Item {
            Layout.fillWidth: true
        }
        AppText {
            objectName: "quizAudioDuration"
            text: dialog.player ? dialog.player.durationText : "00:00"
            color: App.themeX.textSecondary
            font.pixelSize: 12
        }
    }
    RoundButton {
        id: playButton
        objectName: "quizAudioPlay"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 64
        Layout.preferredHeight: 64
        readonly property bool playing: dialog.player ? dialog.player.playing : false
        Accessible.name: playButton.playing ? "Pause" : "Play"
        icon.source: playButton.playing ? "qrc:/assets/icons/pause.svg" : "qrc:/assets/icons/play.svg"
        icon.width: 32
        icon.height: 32
        icon.color: App.themeX.accent
        // Space is the dialog's: it plays or pauses whichever button has the focus.
        Keys.onSpacePressed: event => event.accepted = false
        onClicked: if (dialog.player) dialog.player.togglePlay()
    }
    AppText {
        objectName: "quizAudioError"
        Layout.fillWidth: true
        visible: dialog.player !== null && dialog.player.errorText.length > 0
        text: dialog.player ? dialog.player.errorText : ""
        color: App.themeX.errorText
        wrapMode: Text.Wrap
        font.pixelSize: 13
    }

    footer: RowLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "quizAudioSave"
            flat: true
            text: "Save"
            icon.source: "qrc:/assets/icons/bookmark_border.svg"
            Keys.onSpacePressed: event => event.accepted = false
            onClicked: dialog.finished("save")
        }
        Button {
            objectName: "quizAudioClose"
            flat: true
            text: "Close"
            Keys.onSpacePressed: event => event.accepted = false
            onClicked: dialog.finished(null)
        }
    }
}
