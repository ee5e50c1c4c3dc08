pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Torvane

// The quiz player's page. It is opaque and runs its own short slide: in from a little to the right when it arrives,
// back along the same path when it is popped. Only this page moves.
Page {
    id: route
    objectName: "quizRoute"
    // The stack view keeps still while this page slides in and out on its own.
    readonly property bool runsOwnTransition: true

    // The quiz screen shown inside, and the arguments it is built with.
    property url screen
    property var screenProperties: ({})

    // One controller per route, so that nothing carries over from one quiz to the next.
    readonly property QuizController controller: QuizController {}
    readonly property alias screenItem: content.item

    readonly property int enterDuration: 100
    readonly property int exitDuration: 90
    readonly property real slideFraction: 0.04
    // How far the page is shifted right, in pixels.
    readonly property real offset: shift.x

    property bool arrived: false

    transform: Translate {
        id: shift
    }

    Loader {
        id: content
        anchors.fill: parent
        focus: true
        onLoaded: {
            // A screen that brings its own controller keeps it.
            if (item && "controller" in item && !Reflect.get(item, "controller"))
                item["controller"] = route.controller
        }
        Component.onCompleted: {
            if (String(route.screen).length > 0)
                setSource(route.screen, route.screenProperties)
        }
    }

    NumberAnimation {
        id: enter
        target: shift
        property: "x"
        from: route.width * route.slideFraction
        to: 0
        duration: route.enterDuration
        easing.type: Easing.OutCubic
    }

    // The enter path played backwards: the ease-out curve run in reverse is an ease-in.
    NumberAnimation {
        id: leave
        target: shift
        property: "x"
        from: 0
        to: route.width * route.slideFraction
        duration: route.exitDuration
        easing.type: Easing.InCubic
    }

    // Activating also runs when a page above this one is popped; only the first arrival slides.
    StackView.onActivating: {
        if (route.arrived)
            return
        route.arrived = true
        shift.x = route.width * route.slideFraction
        enter.restart()
    }

    // Deactivating also runs when a page is pushed above this one; only a removal slides out.
    StackView.onDeactivating: {
        const view = route.StackView.view
        if (view && view.find(function(item) { return item === route }) === null) {
            enter.stop()
            leave.restart()
        }
    }
}
