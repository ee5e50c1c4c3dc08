pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Torvane

// The root of the window: the theme, the navigation stack, the dialogs and the snack bar.
FocusScope {
    id: root
    focus: true
    objectName: "torvaneRoot"

    Material.theme: App.themeX.isDark ? Material.Dark : Material.Light
    Material.accent: App.themeX.primaryColor
    Material.primary: App.themeX.primaryColor
    Material.background: App.themeX.bgColor
    Material.foreground: App.themeX.textPrimary

    Rectangle {
        anchors.fill: parent
        color: App.themeX.bgColor
    }

    AppStack {
        id: stack
        objectName: "appStack"
        anchors.fill: parent
        Component.onCompleted: App.navigator.attachView(stack)
    }

    DialogLayer {}

    SnackbarLayer {}
}
