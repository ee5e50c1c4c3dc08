pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The bank's ongoing and completed blocks, until the block history screen is built: it shows which list was asked
// for.
Screen {
    id: screen
    objectName: "BlockHistoryScreen"
    property var bank: ({})
    property var category: null
    property int initialTab: 0
    handlesState: false
    header: AppBar {
        title: screen.initialTab === 0 ? "Ongoing Tests" : "Completed Tests"
        subtitle: screen.bank && screen.bank.name ? screen.bank.name : ""
    }
    AppText {
        anchors.centerIn: parent
        text: "The block history is not available yet."
        color: App.themeX.textSecondary
    }
}
