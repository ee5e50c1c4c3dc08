import QtQuick
import Torvane

// The statistics tab's place in the shell until it is built; the shell already makes and starts its controller.
Item {
    id: area
    objectName: "StatsTab"

    property StatsController controller: null

    EmptyState {
        anchors.fill: parent
        icon: "bar_chart_outline"
        title: "Statistics"
        message: "Your accuracy by bank, the score prediction and your flashcard progress will be here."
    }
}
