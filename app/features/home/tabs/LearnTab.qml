pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Torvane

// The Learn tab: the segment bar over the four study areas (Lectures, Flashcards, Library, Dental), all built at
// once in one stack so each keeps its state; choosing a segment only changes which one shows. The tab makes the
// areas' controllers; the shell starts them after its first frame (startAreas()).
FocusScope {
    id: tab
    objectName: "LearnTab"

    readonly property LearnTabController segments: segments

    function startAreas() {
        lectures.start()
        flashcards.start()
        library.start()
        dental.start()
    }

    LearnTabController {
        id: segments
        objectName: "learnSegments"
    }
    LectureController {
        id: lectures
        objectName: "lectureController"
        app: App
    }
    FlashcardController {
        id: flashcards
        objectName: "flashcardController"
        app: App
    }
    LibraryController {
        id: library
        objectName: "libraryController"
        app: App
    }
    DentalController {
        id: dental
        objectName: "dentalController"
        app: App
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        LearnTabBar {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            focus: true
            labels: segments.labels
            index: segments.index
            onChosen: at => segments.select(at)
        }

        StackLayout {
            objectName: "learnAreas"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: segments.index

            LecturesTree {
                controller: lectures
            }
            FlashcardsSection {
                controller: flashcards
            }
            LibraryTab {
                controller: library
            }
            DentalHomeScreen {
                controller: dental
            }
        }
    }
}
