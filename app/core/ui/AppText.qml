import QtQuick
import QtQuick.Controls

// Text from the service or the user: always plain, never QML's rich-text guess.
Label {
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
}
