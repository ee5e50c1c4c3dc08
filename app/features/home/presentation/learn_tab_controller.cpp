#include "features/home/presentation/learn_tab_controller.h"

using namespace Qt::StringLiterals;

namespace {
// Cleared by itself when its tab goes, and never by an older tab going after a newer one was made.
QPointer<LearnTabController> &liveTab()
{
    static QPointer<LearnTabController> slot;
    return slot;
}
} // namespace

LearnTabController::LearnTabController(QObject *parent)
    : QObject(parent)
{
    liveTab() = this;
}

QStringList LearnTabController::labels()
{
    return {u"Lectures"_s, u"Flashcards"_s, u"Library"_s, u"Dental"_s};
}

void LearnTabController::select(int index)
{
    if (index < 0 || index >= kSegmentCount || index == m_index)
        return;
    m_index = index;
    Q_EMIT indexChanged();
}

LearnTabController *LearnTabController::live()
{
    return liveTab().data();
}

void LearnTabController::openSegment()
{
    if (LearnTabController *tab = live())
        tab->select(kFlashcards);
}
