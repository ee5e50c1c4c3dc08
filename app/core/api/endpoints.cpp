#include "core/api/endpoints.h"

#include <QUrl>

namespace {
QString num(qint64 value)
{
    return QString::number(value);
}
} // namespace

QString Endpoints::encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Endpoints::offlineUserData(const QString &stepKey)
{
    return u"/api/offline/user-data?step_key=" + encoded(stepKey);
}
QString Endpoints::offlineQuestions(qint64 step)
{
    return u"/api/offline/questions?step=" + num(step);
}
QString Endpoints::offlineBox(qint64 step)
{
    return u"/api/offline/box?step=" + num(step);
}
QString Endpoints::question(qint64 id)
{
    return u"/api/question/" + num(id);
}
QString Endpoints::note(qint64 questionId)
{
    return u"/api/note/" + num(questionId);
}
QString Endpoints::highlights(qint64 questionId)
{
    return u"/api/highlights/" + num(questionId);
}
QString Endpoints::highlight(const PlainId &id)
{
    return u"/api/highlight/" + encoded(id.text());
}
QString Endpoints::blockDetail(const PlainId &blockId)
{
    return u"/api/block/" + encoded(blockId.text()) + u"/detail";
}
QString Endpoints::savedMediaItem(qint64 id)
{
    return u"/api/saved-media/" + num(id);
}
QString Endpoints::lectureStream(qint64 id)
{
    return u"/lecture/" + num(id) + u"/stream";
}
QString Endpoints::lectureInfo(qint64 id)
{
    return u"/api/lecture/" + num(id) + u"/info";
}
QString Endpoints::lectureHeartbeat(qint64 id)
{
    return u"/api/lecture/" + num(id) + u"/heartbeat";
}
QString Endpoints::lectureOffline(qint64 id)
{
    return u"/api/lecture/" + num(id) + u"/offline";
}
QString Endpoints::bookToc(const QString &bookKey)
{
    return u"/api/library/" + encoded(bookKey) + u"/toc";
}
QString Endpoints::bookDoc(const QString &bookKey, const PlainId &docId)
{
    return u"/api/library/" + encoded(bookKey) + u"/doc/" + encoded(docId.text());
}
QString Endpoints::bookDocHighlights(const QString &bookKey, const PlainId &docId)
{
    return bookDoc(bookKey, docId) + u"/highlights";
}
QString Endpoints::bookHighlight(const QString &id)
{
    return u"/api/library/highlight/" + encoded(id);
}
QString Endpoints::bookmark(const QString &id)
{
    return u"/api/bookmarks/" + encoded(id);
}
QString Endpoints::ankingRate(qint64 cardId)
{
    return u"/api/anking/" + num(cardId) + u"/rate";
}
QString Endpoints::cdCourse(qint64 id)
{
    return u"/api/cd/course/" + num(id);
}
QString Endpoints::cdUnit(qint64 id)
{
    return u"/api/cd/unit/" + num(id);
}
QString Endpoints::cdQuiz(qint64 id)
{
    return u"/api/cd/quiz/" + num(id);
}
QString Endpoints::cdQuizPrevBlock(qint64 id)
{
    return u"/api/cd/quiz/" + num(id) + u"/prev-block";
}
QString Endpoints::lexiItems(qint64 categoryId)
{
    return u"/api/drugs/lexi/category/" + num(categoryId) + u"/items";
}
QString Endpoints::lexiSections(qint64 categoryId)
{
    return u"/api/drugs/lexi/category/" + num(categoryId) + u"/sections";
}
QString Endpoints::lexiMonograph(qint64 id)
{
    return u"/api/drugs/lexi/" + num(id);
}
QString Endpoints::lexiItemDocs(qint64 itemId)
{
    return u"/api/drugs/lexi/item/" + num(itemId) + u"/docs";
}
QString Endpoints::mmxMonograph(qint64 id)
{
    return u"/api/drugs/mmx/mono/" + num(id);
}
