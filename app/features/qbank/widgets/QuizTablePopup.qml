pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// A reference table (or any HTML page of the question's media) in a pop-up: a close button over a scrolling
// column of the rich-text layer with the table styles of the theme. Links go to the question's media layer, images
// open large. Escape or the close button close it.
DialogContent {
    id: popup
    objectName: "quizTablePopup"

    property string html
    property int mediaStep: 0
    property QuizMedia media: null
    // The element styles of the table in the light and the dark theme.
    property var lightStyles: ({})
    property var darkStyles: ({})
    // The tallest the pop-up is: 80 % of the window.
    property real windowHeight: popup.Window.window ? popup.Window.window.height : 640

    dialogWidth: 900
    initialFocus: closeButton

    RowLayout {
        Layout.fillWidth: true
        Item {
            Layout.fillWidth: true
        }
        ToolButton {
            id: closeButton
            objectName: "quizTablePopupClose"
            Accessible.name: "Close"
            icon.source: "qrc:/assets/icons/close.svg"
            icon.color: App.themeX.textSecondary
            onClicked: popup.finished(null)
        }
    }

    ScrollView {
        id: scroller
        objectName: "quizTablePopupScroll"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(page.implicitHeight + 4, Math.max(120, popup.windowHeight * 0.8 - 120))
        clip: true
        contentWidth: availableWidth
        Keys.onUpPressed: scroller.ScrollBar.vertical.decrease()
        Keys.onDownPressed: scroller.ScrollBar.vertical.increase()

        RichText {
            id: page
            objectName: "quizTablePopupText"
            width: scroller.availableWidth
            html: popup.html
            mediaStep: popup.mediaStep
            elementStyles: App.themeX.isDark ? popup.darkStyles : popup.lightStyles
            onLinkTapped: url => {
                if (popup.media)
                    popup.media.tapUrl(url)
            }
            onImageTapped: source => {
                if (popup.media)
                    popup.media.openImage(source)
            }
        }
    }

}
