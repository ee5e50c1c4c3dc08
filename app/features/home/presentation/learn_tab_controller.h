#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The Learn tab's segment choice (Lectures 0, Flashcards 1, Library 2, Dental 3). The tab keeps all four areas
// built, so a choice only changes which one is shown and reloads nothing.
class LearnTabController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE select NOTIFY indexChanged)
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    QML_ELEMENT

public:
    static constexpr int kSegmentCount = 4;
    static constexpr int kFlashcards = 1;

    explicit LearnTabController(QObject *parent = nullptr);

    int index() const { return m_index; }
    // Chooses a segment; another index is ignored.
    Q_INVOKABLE void select(int index);
    static QStringList labels();

    // Shows the flashcards segment of the live Learn tab; nothing when none exists.
    static void openSegment();
    static LearnTabController *live();

Q_SIGNALS:
    void indexChanged();

private:
    int m_index = 0;
};
