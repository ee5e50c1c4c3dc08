import QtQuick
import Torvane

// The flashcard area's place in the Learn tab until it is built; its controller is already made and started.
Item {
    id: area
    objectName: "FlashcardsSection"

    property FlashcardController controller: null

    EmptyState {
        anchors.fill: parent
        icon: "cards_stack"
        title: "Flashcards"
        message: "Your daily flashcard reviews and new cards will be here."
    }
}
