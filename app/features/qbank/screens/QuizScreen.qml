pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The question screen of a block: the app bar with the clock and the tools, the question card, the option tiles,
// the result section once the answer shows, the bottom bar and the question navigator. QuizScreenState decides
// everything; this file lays it out and calls it.
Screen {
    id: screen
    objectName: "QuizScreen"
    handlesState: false

    // What every opener builds the player with; the quiz route hands the arguments on unchanged.
    property var bank: null
    property string blockId
    property var questionIds: []
    property string mode: "tutor"
    property var initialAnswers: null
    property var initialSataPicks: null
    property var initialRevealed: null
    property var initialTextAnswers: null
    property var initialCorrectCount: null
    property var initialCorrectness: null
    property bool completed: false
    property string subjects
    property string systems
    property string qids
    property int startIndex: 0
    property var secPerQ: null
    property bool revealAnswers: false
    property int elapsedSeconds: 0
    property var prefetched: null

    readonly property QuizScreenState quiz: quizState
    readonly property alias navigatorDrawer: drawer
    // The text scale of the column: the platform's at 16 divided by 16, times the stored quiz scale.
    readonly property real textScale: quizState.textScale

    controller: QuizScreenState {
        id: quizState
        app: App
        arguments: ({
            bank: screen.bank,
            blockId: screen.blockId,
            questionIds: screen.questionIds,
            mode: screen.mode,
            initialAnswers: screen.initialAnswers,
            initialSataPicks: screen.initialSataPicks,
            initialRevealed: screen.initialRevealed,
            initialTextAnswers: screen.initialTextAnswers,
            initialCorrectCount: screen.initialCorrectCount,
            initialCorrectness: screen.initialCorrectness,
            completed: screen.completed,
            subjects: screen.subjects,
            systems: screen.systems,
            qids: screen.qids,
            startIndex: screen.startIndex,
            secPerQ: screen.secPerQ,
            revealAnswers: screen.revealAnswers,
            elapsedSeconds: screen.elapsedSeconds,
            prefetched: screen.prefetched
        })
        onScrollToTopRequested: scroller.contentY = 0
        onOverlaysClosing: {
            drawer.close()
            screen.overlaysClosed()
        }
    }

    // Time is up: the app bar's menu closes too.
    signal overlaysClosed()

    function openNavigator() {
        drawer.open()
    }

    // The back action goes through the quiz: it asks before leaving a block under way.
    header: AppBar {
        id: bar
        objectName: "quizAppBar"
        popOnBack: false
        color: App.themeX.accent
        foreground: App.themeX.onAccent
        onBack: quizState.back()

        Rectangle {
            objectName: "quizTimer"
            visible: !quizState.isTutor
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: timerRow.implicitWidth + 20
            implicitHeight: 28
            radius: 14
            color: App.themeX.quizPill
            RowLayout {
                id: timerRow
                anchors.centerIn: parent
                spacing: 4
                AppIcon {
                    name: "timer"
                    color: App.themeX.onAccent
                    implicitWidth: 16
                    implicitHeight: 16
                }
                AppText {
                    objectName: "quizTimerText"
                    text: quizState.timerText
                    color: App.themeX.onAccent
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
        }
        ToolButton {
            objectName: "quizLabValues"
            Accessible.name: "Lab Values"
            ToolTip.text: "Lab Values"
            ToolTip.visible: hovered || visualFocus
            icon.source: "qrc:/assets/icons/flask.svg"
            icon.color: App.themeX.onAccent
            onClicked: quizState.showLabValues()
        }
        ToolButton {
            objectName: "quizNote"
            Accessible.name: "Note"
            ToolTip.text: "Note"
            ToolTip.visible: hovered || visualFocus
            icon.source: "qrc:/assets/icons/note.svg"
            icon.color: App.themeX.onAccent
            onClicked: quizState.showNoteSheet()
            Rectangle {
                objectName: "quizNoteDot"
                visible: quizState.hasNote
                width: 8
                height: 8
                radius: 4
                color: App.themeX.quizCorrect
                x: parent.width / 2 + 5
                y: parent.height / 2 - 11
            }
        }
        ToolButton {
            objectName: "quizFlag"
            Accessible.name: quizState.isFlagged ? "Unflag" : "Flag"
            ToolTip.text: quizState.isFlagged ? "Unflag" : "Flag"
            ToolTip.visible: hovered || visualFocus
            icon.source: quizState.isFlagged ? "qrc:/assets/icons/bookmark_filled.svg" : "qrc:/assets/icons/bookmark.svg"
            icon.color: quizState.isFlagged ? App.themeX.quizFlag : App.themeX.onAccent
            onClicked: quizState.toggleFlag()
        }
        ToolButton {
            id: menuButton
            objectName: "quizMenu"
            Accessible.name: "More"
            icon.source: "qrc:/assets/icons/more_vert.svg"
            icon.color: App.themeX.onAccent
            onClicked: quizMenu.open()
            Menu {
                id: quizMenu
                Connections {
                    target: screen
                    function onOverlaysClosed() {
                        quizMenu.close()
                    }
                }
                objectName: "quizMenuPopup"
                y: menuButton.height
                width: 260
                MenuItem {
                    objectName: "quizMenuText"
                    text: "Text Size"
                    icon.source: "qrc:/assets/icons/text_size.svg"
                    onTriggered: quizState.showTextSizeSheet()
                }
                MenuItem {
                    objectName: "quizMenuDict"
                    text: "Medical Dictionary"
                    icon.source: "qrc:/assets/icons/book.svg"
                    onTriggered: quizState.showDictionarySheet()
                }
                MenuItem {
                    objectName: "quizMenuNav"
                    text: "Question Navigator"
                    icon.source: "qrc:/assets/icons/list_numbered.svg"
                    onTriggered: drawer.open()
                }
                MenuItem {
                    objectName: "quizMenuEnd"
                    text: "End Block"
                    icon.source: "qrc:/assets/icons/stop_circle.svg"
                    icon.color: App.themeX.quizWrong
                    Material.foreground: App.themeX.quizWrong
                    onTriggered: quizState.endBlock()
                }
            }
        }
    }

    Keys.onPressed: event => {
        if ((event.modifiers & Qt.ControlModifier) && (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)) {
            quizState.enlargeFont()
            event.accepted = true
        } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_Minus) {
            quizState.shrinkFont()
            event.accepted = true
        } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_0) {
            quizState.resetFontScale()
            event.accepted = true
        } else if (event.key === Qt.Key_Left && quizState.prevEnabled) {
            quizState.previous()
            event.accepted = true
        } else if (event.key === Qt.Key_Right && quizState.mainButton === "next") {
            quizState.next()
            event.accepted = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The error view: no question to show and the last load failed.
            ColumnLayout {
                objectName: "quizError"
                visible: quizState.bodyView === "error"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 12
                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error_outline"
                    color: App.themeX.textSecondary
                    implicitWidth: 48
                    implicitHeight: 48
                }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: quizState.errorText
                    color: App.themeX.textPrimary
                }
                Button {
                    objectName: "quizRetry"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Retry"
                    icon.source: "qrc:/assets/icons/refresh.svg"
                    onClicked: quizState.retryQuestion()
                }
            }

            BusyIndicator {
                objectName: "quizSpinner"
                anchors.centerIn: parent
                visible: quizState.bodyView === "spinner"
                running: visible
                Material.accent: App.themeX.accent
            }

            Flickable {
                id: scroller
                objectName: "quizScroll"
                anchors.fill: parent
                visible: quizState.bodyView === "question" || quizState.bodyView === "kept"
                contentWidth: width
                contentHeight: column.implicitHeight + 128
                interactive: !quizState.isPinching
                boundsBehavior: Flickable.DragOverBounds
                clip: true
                ScrollBar.vertical: ScrollBar {}

                QuizQuestionColumn {
                    id: column
                    width: Math.min(scroller.width, 900)
                    x: (scroller.width - width) / 2
                    quiz: quizState
                    textScale: screen.textScale
                    maxFigureHeight: screen.height * 0.55
                    // The question kept on screen while the next one loads takes no touches.
                    enabled: quizState.contentTouchable
                    onImageTapped: source => quizState.media.openImage(source)
                }

                // Two fingers on a touch screen scale the text; mouse presses go on to the content.
                MultiPointTouchArea {
                    anchors.fill: parent
                    mouseEnabled: false
                    onPressed: points => {
                        for (const p of points)
                            quizState.pointerDown(p.pointId, p.x, p.y)
                    }
                    onUpdated: points => {
                        for (const p of points)
                            quizState.pointerMove(p.pointId, p.x, p.y)
                    }
                    onReleased: points => {
                        for (const p of points)
                            quizState.pointerUp(p.pointId)
                    }
                    onCanceled: points => {
                        for (const p of points)
                            quizState.pointerUp(p.pointId)
                    }
                }

                // Ctrl and the wheel scale the text as a pinch does; a touchpad's pinch too.
                WheelHandler {
                    acceptedModifiers: Qt.ControlModifier
                    target: null
                    onWheel: event => quizState.wheelZoom(event.angleDelta.y)
                }
                PinchHandler {
                    target: null
                    acceptedDevices: PointerDevice.TouchPad
                    onActiveChanged: quizState.pinchGesture(activeScale, active)
                    onActiveScaleChanged: quizState.pinchGesture(activeScale, active)
                }
            }

            // The thin line along the top while a question loads.
            ProgressBar {
                objectName: "quizLoadingLine"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                height: 2
                visible: quizState.loadingLine
                indeterminate: true
                Material.accent: App.themeX.accent
            }

            // The colour pill of a selection in a question page, above the bottom bar.
            QuizHighlightPill {
                highlights: quizState.highlights
            }
        }

        // The bottom bar: Prev, the navigator, and Next, Submit or Done.
        Pane {
            objectName: "quizBottomBar"
            Layout.fillWidth: true
            padding: 10
            Material.background: App.themeX.surfaceColor
            Material.elevation: 4
            RowLayout {
                anchors.fill: parent
                spacing: 10
                Button {
                    objectName: "quizPrev"
                    text: "Prev"
                    flat: true
                    icon.source: "qrc:/assets/icons/chevron_left.svg"
                    implicitWidth: 88
                    implicitHeight: 40
                    enabled: quizState.prevEnabled
                    onClicked: quizState.previous()
                }
                RoundButton {
                    objectName: "quizNavigatorButton"
                    Accessible.name: "Question Navigator"
                    implicitWidth: 40
                    implicitHeight: 40
                    padding: 0
                    icon.source: "qrc:/assets/icons/grid.svg"
                    icon.color: App.themeX.onAccent
                    Material.background: App.themeX.accent
                    onClicked: drawer.open()
                }
                Button {
                    objectName: "quizMain"
                    Layout.fillWidth: true
                    implicitHeight: 40
                    highlighted: quizState.mainButton !== "next"
                    flat: quizState.mainButton === "next"
                    Material.accent: App.themeX.accent
                    text: quizState.mainButton === "submit" ? "Submit" : quizState.mainButton === "done" ? "Done" : "Next"
                    icon.source: quizState.mainButton === "submit" ? "qrc:/assets/icons/check.svg"
                        : quizState.mainButton === "done" ? "qrc:/assets/icons/done_all.svg"
                        : "qrc:/assets/icons/chevron_right.svg"
                    LayoutMirroring.enabled: quizState.mainButton === "next"
                    onClicked: quizState.mainAction()
                }
            }
        }
    }

    // Closing the window in a timed block with a limit keeps its clock: the program waits for that write.
    // The keyboard's focus inside the column scrolls into view.
    Connections {
        target: screen.Window.window
        function onClosing() {
            quizState.windowClosing()
        }
        function onActiveFocusItemChanged() {
            screen.ensureVisible(screen.Window.activeFocusItem)
        }
    }

    function ensureVisible(item) {
        let inside = false
        for (let p = item; p; p = p.parent) {
            if (p === column) {
                inside = true
                break
            }
        }
        if (!inside || !scroller.visible)
            return
        const top = item.mapToItem(scroller.contentItem, 0, 0).y
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top - 12)
        else if (top + item.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height,
                                                     top + item.height - scroller.height + 12))
    }

    // Figures and exhibits shown large; a single medium with a save button.
    QuizImageViewer {
        id: viewer
        media: quizState.media
        Connections {
            target: screen
            function onOverlaysClosed() {
                viewer.close()
            }
        }
    }

    QuizNavigatorDrawer {
        id: drawer
        quiz: quizState
    }
}
