pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The stack view under the navigator: it only mirrors what the navigator decided.
// Pages that run their own transition (they declare `runsOwnTransition: true`, and their file is listed in
// selfAnimatedPages) are pushed and popped with still transitions, so only that page moves and the page beneath
// stays where it is. The still transitions last a little longer than any such page's own slide, because the view
// removes a popped page when its transition ends.
StackView {
    id: stack
    focus: true

    readonly property var selfAnimatedPages: ["QuizRoute.qml"]

    readonly property Transition stillTransition: Transition {
        PauseAnimation {
            duration: 110
        }
    }
    property Transition standardPushEnter
    property Transition standardPushExit
    property Transition standardPopEnter
    property Transition standardPopExit

    Component.onCompleted: {
        standardPushEnter = pushEnter
        standardPushExit = pushExit
        standardPopEnter = popEnter
        standardPopExit = popExit
    }

    function isSelfAnimated(url) {
        const text = String(url)
        return selfAnimatedPages.some(name => text.endsWith("/" + name))
    }
    function useStill(still) {
        pushEnter = still ? stillTransition : standardPushEnter
        pushExit = still ? stillTransition : standardPushExit
        popEnter = still ? stillTransition : standardPopEnter
        popExit = still ? stillTransition : standardPopExit
    }

    function pushScreen(url, properties) {
        stack.useStill(stack.isSelfAnimated(url))
        stack.push(url, properties)
    }
    function popScreen() {
        const top = stack.currentItem
        stack.useStill(top !== null && top.runsOwnTransition === true)
        stack.pop()
    }
    function replaceTop(url, properties) {
        stack.useStill(false)
        stack.replace(stack.currentItem, url, properties)
    }
    function replaceAllScreens(url, properties) {
        stack.useStill(false)
        stack.replace(null, url, properties)
    }
}
