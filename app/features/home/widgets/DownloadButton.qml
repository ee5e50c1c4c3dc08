pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Torvane

// A bank's download control on its card. It takes its own clicks, so a click on it never opens the bank.
// TODO(the bank download issue): the download's states and actions; until then a grey cloud that does nothing.
ToolButton {
    id: button
    objectName: "downloadButton"
    // The bank's step id, key and name.
    property real step: 0
    property string bankKey
    property string bankName

    Accessible.name: "Download " + button.bankName
    activeFocusOnTab: true
    icon.source: "qrc:/assets/icons/cloud_download.svg"
    icon.color: App.themeX.textSecondary
    icon.width: 22
    icon.height: 22
}
