#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

// What a question page hands to the question screen: a tapped link or image, an address the page may not open
// itself, and an image pressed long (or right-clicked) to be saved.
class QuizTapHandler : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows what the address names (an image, an exhibit list, a table, audio or video); false when it is nothing
    // the screen shows, so the caller may open it in the system's browser.
    virtual QCoro::Task<bool> onTapUrl(QString url) = 0;
    // Offers to save the medium at the address to the user's saved media.
    virtual void onSaveMedia(QString url) = 0;
};
