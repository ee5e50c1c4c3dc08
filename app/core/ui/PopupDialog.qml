pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// One alert, bottom sheet, content dialog or progress dialog of the dialog host. It only draws and reports: the host
// decides.
Dialog {
    id: popup
    required property int popupId
    required property string kind
    required property string dialogTitle
    required property string text
    required property var buttons
    required property bool dismissible
    required property int accentButton
    required property int destructiveButton
    required property bool selectableText
    required property bool destructiveAccent
    required property url content
    required property var contentProperties

    readonly property bool isSheet: kind === "sheet"
    // Sheets and content dialogs show a component of the screen's.
    readonly property bool hasContent: isSheet || kind === "dialog"
    property bool answered: false
    // The loaded content of a sheet, or of a content dialog.
    property SheetContent sheet: null
    property DialogContent dialogContent: null

    property Item overlayParent
    parent: overlayParent
    modal: true
    focus: true
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
    width: isSheet ? (parent ? parent.width : 400)
                   : dialogContent && dialogContent.dialogWidth > 0
                     ? Math.min(dialogContent.dialogWidth, (parent ? parent.width : dialogContent.dialogWidth) - 32)
                     : Math.min(420, (parent ? parent.width : 420) - 48)
    x: parent ? (parent.width - width) / 2 : 0
    // A sheet sits on the bottom edge. A drag of its handle moves what it draws (a popup that moved would be
    // shrunk to stay in the window).
    y: parent ? (isSheet ? parent.height - height : (parent.height - height) / 2) : 0
    // Bound, not left to the popup: it stops following its content once placed, and a sheet resized by its handle
    // must grow and shrink with it.
    height: popup.implicitHeight
    readonly property real dragOffset: sheet ? sheet.dragOffset : 0
    // A sheet lays out its own margins.
    padding: isSheet ? 0 : 20
    topPadding: isSheet ? 0 : 20
    // The overlay is outside the root item: the popup takes the theme itself.
    Material.theme: App.themeX.isDark ? Material.Dark : Material.Light
    Material.accent: App.themeX.primaryColor
    Material.primary: App.themeX.primaryColor
    Material.background: App.themeX.popupBackground
    header: null
    // The style's dark dim is a light veil; a dark scrim keeps the page beneath dark in both themes.
    Overlay.modal: Rectangle {
        color: App.themeX.scrim
    }

    function answer(value) {
        popup.answered = true
        App.dialogs.answer(popup.popupId, value)
    }

    // The item that had the keyboard focus before the popup opened gets it back when the popup goes, so that the
    // keyboard goes on where it was.
    property Item focusBefore: null
    function restoreFocus() {
        const before = popup.focusBefore
        popup.focusBefore = null
        if (before && before.visible)
            before.forceActiveFocus()
    }
    onAboutToShow: popup.focusBefore = popup.overlayParent ? popup.overlayParent.Window.activeFocusItem : null

    onClosed: {
        if (!popup.answered)
            App.dialogs.dismiss(popup.popupId)
        popup.restoreFocus()
    }
    Component.onDestruction: popup.restoreFocus()

    // A sheet's top corners are rounded; its bottom edge is the window's.
    Component {
        id: sheetBackground
        Rectangle {
            radius: 20
            color: App.themeX.popupBackground
            transform: Translate {
                y: popup.dragOffset
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 16
        transform: Translate {
            y: popup.dragOffset
        }

        AppText {
            Layout.fillWidth: true
            visible: popup.dialogTitle.length > 0
            text: popup.dialogTitle
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: App.themeX.textPrimary
        }

        RowLayout {
            Layout.fillWidth: true
            visible: !popup.hasContent
            spacing: 16
            BusyIndicator {
                visible: popup.kind === "progress"
                running: visible
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
            }
            AppText {
                Layout.fillWidth: true
                visible: !popup.selectableText
                text: popup.text
                font.pixelSize: 15
                color: App.themeX.textSecondary
            }
            // An error message the user may copy.
            TextEdit {
                Layout.fillWidth: true
                visible: popup.selectableText
                text: popup.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnPress: false
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                font.family: App.themeX.fontFamily
                color: App.themeX.textSecondary
                selectionColor: App.themeX.accentOutline
            }
        }

        Loader {
            id: sheetContent
            Layout.fillWidth: true
            active: popup.hasContent
            focus: true
            Component.onCompleted: {
                if (popup.hasContent)
                    setSource(popup.content, popup.contentProperties)
            }
            onLoaded: {
                if (popup.isSheet) {
                    popup.sheet = sheetContent.item as SheetContent
                    if (!popup.sheet)
                        console.error("PopupDialog: the root of a sheet must be a SheetContent:", popup.content)
                } else {
                    popup.dialogContent = sheetContent.item as DialogContent
                    if (!popup.dialogContent)
                        console.error("PopupDialog: the root of a dialog must be a DialogContent:", popup.content)
                }
                popup.open()
            }
            // A sheet that cannot be shown ends its wait with no answer instead of leaving it open for ever.
            onStatusChanged: {
                if (sheetContent.status === Loader.Error) {
                    console.error("PopupDialog: the sheet could not be loaded:", popup.content)
                    // Not while the host is still adding this popup.
                    const id = popup.popupId
                    Qt.callLater(() => App.dialogs.close(id))
                }
            }
        }
        Connections {
            target: popup.sheet
            function onFinished(result) {
                popup.answer(result)
            }
            function onDismissRequested() {
                if (popup.dismissible)
                    popup.close()
            }
        }
        Connections {
            target: popup.dialogContent
            function onFinished(result) {
                popup.answer(result)
            }
            function onDismissRequested() {
                if (popup.dismissible)
                    popup.close()
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            visible: popup.kind === "alert"
            spacing: 8
            Repeater {
                model: popup.buttons
                delegate: Button {
                    id: button
                    required property int index
                    required property string modelData
                    // A button's text is shown as written: "&" marks no shortcut key here.
                    text: modelData.replace(/&/g, "&&")
                    flat: index !== popup.accentButton
                    highlighted: index === popup.accentButton
                    Material.foreground: index === popup.destructiveButton ? App.themeX.downloadError
                                                                           : popup.Material.foreground
                    Material.accent: popup.destructiveAccent && index === popup.accentButton
                                     ? App.themeX.destructive : App.themeX.primaryColor
                    focus: index === (popup.accentButton >= 0 ? popup.accentButton : popup.buttons.length - 1)
                    Keys.onReturnPressed: button.clicked()
                    Keys.onEnterPressed: button.clicked()
                    onClicked: {
                        popup.answer(button.index)
                        popup.close()
                    }
                }
            }
        }
    }

    // A sheet or a content dialog opens once its content is there: the popup takes its size when it opens.
    Component.onCompleted: {
        if (popup.isSheet)
            popup.background = sheetBackground.createObject(popup.overlayParent)
        else if (!popup.hasContent)
            open()
    }
}
