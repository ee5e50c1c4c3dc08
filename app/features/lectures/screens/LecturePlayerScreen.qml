pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// The lecture player's place until it is built: opened with the lecture (`item`: lectureId, n, title, sizeBytes)
// and the names of its source, subject and chapter, it already records the lecture as the last one opened.
Screen {
    id: screen
    objectName: "LecturePlayerScreen"

    property var item
    property string sourceName
    property string subjectName
    property string chapterName

    handlesState: false
    controller: LecturePlayerController {
        id: player
        app: App
        item: screen.item
        sourceName: screen.sourceName
        subjectName: screen.subjectName
        chapterName: screen.chapterName
    }
    header: AppBar {
        title: player.title
        subtitle: player.subtitle
    }

    EmptyState {
        anchors.fill: parent
        icon: "play_lesson"
        title: "The lecture player will be here"
        message: "Playback with speed, chapters and offline viewing comes with the lectures."
    }
}
