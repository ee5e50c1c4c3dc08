pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The stack view under the navigator: it only mirrors what the navigator decided.
StackView {
    id: stack
    focus: true

    function pushScreen(url, properties) {
        stack.push(url, properties)
    }
    function popScreen() {
        stack.pop()
    }
    function replaceTop(url, properties) {
        stack.replace(stack.currentItem, url, properties)
    }
    function replaceAllScreens(url, properties) {
        stack.replace(null, url, properties)
    }
}
