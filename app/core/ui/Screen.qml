pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Torvane

// The frame of every screen: the theme's background, an optional header (an AppBar), the screen's own items and,
// bound to its controller's state, the loading, error and empty views in their place (each made only while shown).
//
//     Screen {
//         objectName: "BlockHistoryScreen"
//         controller: BlockHistoryController { id: history; app: App }
//         header: AppBar { title: "Test History"; RefreshButton { controller: history } }
//         empty: history.blocks.count === 0
//         emptyTitle: "No ongoing tests."
//         RefreshableList { anchors.fill: parent; controller: history; model: history.blocks }
//     }
//
// The controller (a ScreenController: loading, error, hasError, hasData, start(), retry(), refresh()) is started
// once, after the screen's first frame; `autoStart: false` keeps it still (previews, tests). While it loads the
// loading view stands in for the content, after a failure the error view with "Retry" (retry()), and `empty`
// shows the empty view. `keepsContentWithData` keeps the content on screen whenever there is data (a reload then
// shows only in a RefreshableList, a failure only where the screen puts it). `handlesState: false` leaves loading
// and failures to the screen. Escape goes back when the header has a back or close button.
//
// The name shadows the Screen attached type of QtQuick in files that import Torvane: use Window there instead.
Page {
    id: screen
    focus: true

    // The screen's controller; see above.
    property ScreenController controller: null
    property bool autoStart: true
    property color color: App.themeX.bgColor

    property bool handlesState: true
    property bool keepsContentWithData: false
    property bool empty: false
    property string emptyIcon: "inbox"
    property string emptyTitle
    property string emptyMessage
    property string errorIcon: "cloud_off"
    property string errorTitle
    property string retryText: "Retry"
    property string loadingText

    default property alias content: body.data
    // What the screen shows: "loading", "error", "empty" or "content".
    readonly property string view: {
        const c = screen.controller
        if (screen.handlesState && c) {
            const kept = screen.keepsContentWithData && c.hasData
            if (c.loading && !kept)
                return "loading"
            if (c.hasError && !kept)
                return "error"
        }
        return screen.empty ? "empty" : "content"
    }

    // Emitted once, after the first frame, when the controller was started.
    signal started()

    padding: 0
    background: Rectangle {
        color: screen.color
    }

    Keys.onEscapePressed: event => {
        const bar = screen.header as AppBar
        if (bar && bar.leading !== "none")
            bar.goBack()
        else
            event.accepted = false
    }

    // Assigned to contentItem, not declared as children: those would go to `content`.
    contentItem: Item {
        FirstFrame {
            onShown: {
                if (!screen.autoStart || !screen.controller)
                    return
                screen.controller.start()
                screen.started()
            }
        }

        // The content keeps its own focus while a state view stands in for it.
        FocusScope {
            id: body
            anchors.fill: parent
            visible: screen.view === "content"
            focus: visible
        }

        // The state views exist only while they stand in for the content: a screen that never loads, fails or
        // runs empty makes none of them. (Loaded by address: Qt 6.4's Loader cannot make this file's bound inline
        // components.)
        Loader {
            id: loadingView
            anchors.fill: parent
            active: screen.view === "loading"
            source: "LoadingView.qml"
            onLoaded: {
                const view = loadingView.item as LoadingView
                view.objectName = "screenLoading"
                view.text = Qt.binding(() => screen.loadingText)
            }
        }

        Loader {
            id: errorView
            anchors.fill: parent
            active: screen.view === "error"
            focus: active
            source: "ErrorRetry.qml"
            onLoaded: {
                const view = errorView.item as ErrorRetry
                view.objectName = "screenError"
                view.focus = true
                view.controller = Qt.binding(() => screen.handlesState ? screen.controller : null)
                view.icon = Qt.binding(() => screen.errorIcon)
                view.title = Qt.binding(() => screen.errorTitle)
                view.retryText = Qt.binding(() => screen.retryText)
            }
        }

        Loader {
            id: emptyView
            anchors.fill: parent
            active: screen.view === "empty"
            source: "EmptyState.qml"
            onLoaded: {
                const view = emptyView.item as EmptyState
                view.objectName = "screenEmpty"
                view.icon = Qt.binding(() => screen.emptyIcon)
                view.title = Qt.binding(() => screen.emptyTitle)
                view.message = Qt.binding(() => screen.emptyMessage)
            }
        }
    }
}
