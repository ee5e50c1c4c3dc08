import QtQuick

// A root that is created but warns: its binding reads a name that does not exist.
Item {
    width: missingParentOfThisRoot.width
}
