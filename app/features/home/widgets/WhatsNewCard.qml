import QtQuick

// The Home tab's card naming the running version's new features.
Item {
    objectName: "whatsNewCard"
    visible: false
}
