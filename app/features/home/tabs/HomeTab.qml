import QtQuick

// The Home tab: greeting, what's new, continue tiles, accuracy, today's cards and the week.
Item {
    objectName: "homeTab"
}
