pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
import Torvane

// The save-to-library sheet of the quiz player: asks to confirm saving one question medium to the private library
// and lets the user attach or edit a short note. It only collects the decision and the note; the caller stores.
//
//     C++: const std::optional<QString> note = co_await SaveMediaSheet::show(dialogs, bytes, stored, "image");
//     QML: const wait = App.dialogs.showSheet(Qt.resolvedUrl("../widgets/SaveMediaSheet.qml"),
//                                             { mediaType: "image", previewSource: source, initialNote: stored })
//          // wait.completed, then wait.answer
//
// Properties in:
//     mediaType      string  "image", "audio" or "video"
//     previewBytes   bytes   the medium's encoded bytes, shown as the thumbnail cropped to fill it (images only)
//     previewSource  url     or the image to show as the thumbnail (image://media/..., image://saved/..., any image
//                            address); only images show one, audio and video always show their type icon
//     mediaStep      int     or, instead of previewSource, an installed medium of a bank: its step...
//     mediaName      string  ...and its name, shown through image://media/<step>/<name>
//     initialNote    string  the note the field starts with (a medium saved before: its stored note)
// Result out (finished(var)):
//     "Save"                                            the note without white space around it, possibly ""
//     "Cancel", Escape, a click outside, a drag down    no answer: null in QML (wait.answer), none in C++
// The note takes at most 300 UTF-16 units; typing beyond is refused, and a surrogate pair is never split.
SheetContent {
    id: sheet
    objectName: "saveMediaSheet"

    property alias mediaType: sheetState.mediaType
    property alias previewBytes: sheetState.previewBytes
    property alias previewSource: sheetState.previewSource
    property alias mediaStep: sheetState.mediaStep
    property alias mediaName: sheetState.mediaName
    property alias initialNote: sheetState.initialNote
    // The note as kept, the thumbnail and the icon.
    readonly property SaveMediaSheetState form: sheetState

    function save() {
        sheet.finished(sheetState.trimmedNote())
    }
    function cancel() {
        sheet.finished(undefined)
    }

    SaveMediaSheetState {
        id: sheetState
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Item {
            objectName: "saveMediaThumbnail"
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            Layout.alignment: Qt.AlignTop

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: App.themeX.accentTint
            }
            AppIcon {
                objectName: "saveMediaIcon"
                anchors.centerIn: parent
                width: 28
                height: 28
                visible: !picture.visible && !sheetState.previewLoading
                name: sheetState.icon
                color: App.themeX.accent
            }
            Image {
                id: picture
                objectName: "saveMediaPicture"
                anchors.fill: parent
                visible: sheetState.hasThumbnail && picture.status !== Image.Error
                source: sheetState.thumbnail
                sourceSize.width: 104
                sourceSize.height: 104
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                smooth: true
            }
            // Rounds the picture's corners: the sheet's colour over what lies outside the rounded square.
            Shape {
                anchors.fill: parent
                visible: picture.visible
                ShapePath {
                    fillColor: App.themeX.popupBackground
                    fillRule: ShapePath.OddEvenFill
                    strokeWidth: -1
                    PathSvg {
                        path: "M0 0H52V52H0Z M12 0H40A12 12 0 0 1 52 12V40A12 12 0 0 1 40 52H12A12 12 0 0 1 0 40V12A12 12 0 0 1 12 0Z"
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
            AppText {
                objectName: "saveMediaTitle"
                Layout.fillWidth: true
                text: "Save to your library"
                color: App.themeX.textPrimary
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            AppText {
                Layout.fillWidth: true
                text: "Stored privately in the app — never in your gallery."
                color: App.themeX.textSecondary
                font.pixelSize: 13
            }
        }
    }

    Item {
        Layout.preferredHeight: 4
    }

    // One to three visible lines; a longer note scrolls inside the field.
    Flickable {
        id: noteScroll
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(noteField.implicitHeight,
                                         noteField.topPadding + noteField.bottomPadding + 3 * noteMetrics.lineSpacing)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        TextArea.flickable: TextArea {
            id: noteField
            objectName: "saveMediaNote"
            focus: true
            wrapMode: TextArea.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: "Add a note (optional)"
            placeholderTextColor: App.themeX.inputHint
            color: App.themeX.textPrimary
            selectByMouse: true
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 12
            background: Rectangle {
                radius: 12
                color: App.themeX.bgColor
                border.width: noteField.activeFocus ? 2 : 1
                border.color: noteField.activeFocus ? App.themeX.accent : App.themeX.inputBorder
            }

            Component.onCompleted: {
                noteField.text = sheetState.text
                noteField.cursorPosition = noteField.length
            }
            // Every change goes through the limit; what it does not keep is taken back at once.
            onTextChanged: {
                if (sheetState.edit(noteField.text, noteField.cursorPosition))
                    return
                noteField.text = sheetState.text
                noteField.cursorPosition = sheetState.cursor
            }
            // Return starts a new line; Tab moves on, as everywhere else; Ctrl+Return saves.
            Keys.onTabPressed: event => {
                noteField.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                event.accepted = true
            }
            Keys.onBacktabPressed: event => {
                noteField.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                event.accepted = true
            }
            Keys.onReturnPressed: event => {
                if (event.modifiers & Qt.ControlModifier)
                    sheet.save()
                else
                    event.accepted = false
            }
        }
    }

    FontMetrics {
        id: noteMetrics
        font: noteField.font
    }

    AppText {
        objectName: "saveMediaCounter"
        Layout.alignment: Qt.AlignRight
        text: sheetState.counter
        color: sheetState.overLimit ? App.themeX.errorText : App.themeX.textSecondary
        font.pixelSize: 12
    }

    footer: RowLayout {
        spacing: 12

        Button {
            id: cancelButton
            objectName: "saveMediaCancel"
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            text: "Cancel"
            flat: true
            // The accent is too dark to read on the dark sheet.
            Material.foreground: App.themeX.isDark ? App.themeX.textPrimary : App.themeX.accent
            background: Rectangle {
                implicitHeight: 44
                radius: 10
                color: cancelButton.down ? App.themeX.accentTint : App.themeX.popupBackground
                border.width: cancelButton.visualFocus ? 2 : 1
                border.color: cancelButton.visualFocus ? App.themeX.accent : App.themeX.accentOutline
            }
            Keys.onReturnPressed: cancelButton.clicked()
            Keys.onEnterPressed: cancelButton.clicked()
            onClicked: sheet.cancel()
        }
        Button {
            id: saveButton
            objectName: "saveMediaSave"
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            text: "Save"
            font.weight: Font.Bold
            Material.foreground: App.themeX.titleBarForeground
            // Drawn here: the style's raised background leaves nothing where its shadow layer cannot render.
            background: Rectangle {
                implicitHeight: 44
                radius: 10
                color: saveButton.down ? Qt.darker(App.themeX.accent, 1.15) : App.themeX.accent
                border.width: saveButton.visualFocus ? 2 : 0
                border.color: App.themeX.textPrimary
            }
            Keys.onReturnPressed: saveButton.clicked()
            Keys.onEnterPressed: saveButton.clicked()
            onClicked: sheet.save()
        }
    }
}
