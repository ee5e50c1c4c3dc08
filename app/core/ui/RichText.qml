pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// HTML from the study service shown natively: the rich-text layer's filter (RichHtml) keeps what a text document
// renders and forces the text colour on it, media images load through image://media, and images outside tables
// stand on their own lines, fitted to the width (a click opens them large through imageTapped). Link clicks come
// out as linkTapped(address); the screen decides what they open.
//
//     RichText {
//         width: parent.width
//         html: question.hint
//         color: App.themeX.quizHintText
//         mediaStep: bank.step
//         onLinkTapped: (url) => controller.openLink(url)
//     }
Column {
    id: rich
    objectName: "richText"

    property string html
    property color color: App.themeX.textPrimary
    property color linkColor: App.themeX.accent
    property int mediaStep: 0
    // CSS declarations added to elements by name ({"td": "padding:8px"}).
    property var elementStyles: ({})
    property real fontPixelSize: 15
    property real lineHeight: 1.45
    // The tallest an image block is drawn.
    property real maxImageHeight: 600
    // Whether links and images react to clicks.
    property bool interactive: true
    readonly property bool empty: filter.empty
    readonly property int blockCount: filter.blocks.count

    signal linkTapped(string url)
    signal imageTapped(url source)

    spacing: 6

    RichHtml {
        id: filter
        html: rich.html
        textColor: rich.color
        linkColor: rich.linkColor
        mediaStep: rich.mediaStep
        elementStyles: rich.elementStyles
    }

    Repeater {
        model: filter.blocks
        delegate: Item {
            id: block
            required property string kind
            required property string html
            required property url source
            required property string link

            width: rich.width
            height: block.kind === "image" ? picture.height : paragraph.implicitHeight

            Text {
                id: paragraph
                objectName: "richTextBlock"
                visible: block.kind === "text"
                width: parent.width
                text: block.kind === "text" ? block.html : ""
                textFormat: Qt.RichText
                wrapMode: Text.Wrap
                color: rich.color
                linkColor: rich.linkColor
                font.pixelSize: rich.fontPixelSize
                lineHeight: rich.lineHeight
                onLinkActivated: (address) => {
                    if (rich.interactive)
                        rich.linkTapped(address)
                }
                HoverHandler {
                    enabled: rich.interactive
                    cursorShape: paragraph.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }

            MediaImage {
                id: picture
                objectName: "richTextImage"
                visible: block.kind === "image"
                width: parent.width
                height: block.kind === "image" ? Math.min(implicitHeight, rich.maxImageHeight) : 0
                source: block.kind === "image" ? block.source : ""
                sourceSize.width: Math.max(1, Math.round(parent.width * 2))
                TapHandler {
                    enabled: rich.interactive && block.kind === "image"
                    onTapped: {
                        if (block.link.length > 0)
                            rich.linkTapped(block.link)
                        else
                            rich.imageTapped(block.source)
                    }
                }
                HoverHandler {
                    enabled: rich.interactive && block.kind === "image"
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
