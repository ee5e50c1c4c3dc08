/*
 * Holds the note with its length limit and chooses the picture shown with it. Text from the field
 * goes through edit, where limitEdit shortens what was put in rather than the end of the note.
 * thumbnail picks among a given source, a picture decoded from bytes and a named medium. The
 * decoding runs as a detached coroutine, and a generation number ties its result to the bytes it
 * was started for.
 */
#include "features/qbank/widgets/save_media_sheet_state.h"

#include "core/ui/images/media_image_provider.h"
#include "core/util/run_off_thread.h"
#include "core/util/spawn_detached.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace {
// The length of the common start of a and b, no longer than limit, never ending between the two halves of a
// surrogate pair.
qsizetype commonPrefix(const QString &a, const QString &b, qsizetype limit)
{
    qsizetype n = 0;
    const qsizetype most = std::min({a.size(), b.size(), limit});
    while (n < most && a.at(n) == b.at(n))
        ++n;
    // U+1F600 and U+1F601 share their first half: the one equal unit is stepped back to none,
    // which keeps the pair whole.
    if (n > 0 && n < a.size() && n < b.size() && a.at(n - 1).isHighSurrogate())
        --n;
    return n;
}

// The same for the common end.
qsizetype commonSuffix(const QString &a, const QString &b, qsizetype limit)
{
    qsizetype n = 0;
    const qsizetype most = std::min({a.size(), b.size(), limit});
    while (n < most && a.at(a.size() - 1 - n) == b.at(b.size() - 1 - n))
        ++n;
    if (n > 0 && n < a.size() && n < b.size() && a.at(a.size() - n).isLowSurrogate())
        --n;
    return n;
}
} // namespace

// Fits an edit into max UTF-16 units by cutting the end of the inserted part. With max 5, "abcd"
// turned into "abXYcd" with the cursor at 4 has prefix 2, suffix 2 and room for 1, which gives
// "abXcd" with the cursor at 3.
SaveMediaSheetState::Edit SaveMediaSheetState::limitEdit(const QString &before, const QString &after,
                                                         qsizetype cursorAfter, qsizetype max)
{
    cursorAfter = std::clamp<qsizetype>(cursorAfter, 0, after.size());
    // A text beyond the limit passes as long as it does not grow, so an overlong note can be
    // shortened step by step.
    if (after.size() <= max || after.size() <= before.size())
        return {after, cursorAfter, false};
    // The edit replaced before[prefix, before.size() - suffix) with after[prefix, after.size() - suffix). The cursor
    // ends what was put in, at least `growth` units after its start, which settles where a repeated letter went.
    const qsizetype growth = after.size() - before.size();
    // From "aab" to "aaab" with the cursor at 1, the bound is 0: the new letter counts as put in
    // at the start, not after the second "a".
    const qsizetype prefix = commonPrefix(before, after, std::max<qsizetype>(0, cursorAfter - growth));
    // The bound keeps the two common parts from overlapping: from "aa" to "aaa" with prefix 2 it
    // is 0, where a suffix of 2 would make inserted -1.
    const qsizetype suffix = commonSuffix(before, after, std::min(before.size(), after.size()) - prefix);
    const qsizetype inserted = after.size() - prefix - suffix;
    qsizetype room = max - (prefix + suffix);
    if (room <= 0)
        return {before, std::min(prefix, before.size()), true};
    qsizetype kept = std::min(room, inserted);
    // A cut after the first half of a surrogate pair drops that half too. With room for one unit,
    // a pasted emoji leaves nothing, and the old text comes back.
    if (kept > 0 && kept < inserted && after.at(prefix + kept - 1).isHighSurrogate())
        --kept;
    if (kept <= 0)
        return {before, std::min(prefix, before.size()), true};
    return {after.left(prefix + kept) + after.right(suffix), prefix + kept, kept < inserted};
}

QString SaveMediaSheetState::iconFor(const QString &mediaType)
{
    if (mediaType == QLatin1String("video"))
        return QStringLiteral("play_circle_outline");
    if (mediaType == QLatin1String("audio"))
        return QStringLiteral("audio_track");
    return QStringLiteral("image_outline");
}

QUrl SaveMediaSheetState::thumbnailOf(const QByteArray &bytes, int side)
{
    if (bytes.isEmpty() || side <= 0)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // For a 4000 x 3000 picture and side 104 the reader is asked for 277 x 208; the smooth scaling
    // then gives 138 x 104, and the middle 104 x 104 is cut out. An unknown size skips the first
    // step.
    const QSize size = reader.size();
    // Large pictures are decoded straight to about the thumbnail's size where the format can.
    if (size.isValid() && std::min(size.width(), size.height()) > 2 * side)
        reader.setScaledSize(size.scaled(2 * side, 2 * side, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const QImage filled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage square = filled.copy((filled.width() - side) / 2, (filled.height() - side) / 2, side, side);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!square.save(&out, "PNG"))
        return {};
    return QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

SaveMediaSheetState::SaveMediaSheetState(QObject *parent)
    : QObject(parent)
{
}

void SaveMediaSheetState::setMediaType(const QString &mediaType)
{
    if (mediaType == m_mediaType)
        return;
    m_mediaType = mediaType;
    Q_EMIT previewChanged();
}

void SaveMediaSheetState::setPreviewBytes(const QByteArray &bytes)
{
    if (bytes == m_previewBytes)
        return;
    m_previewBytes = bytes;
    // The old thumbnail goes at once, so it is not shown for the new bytes. The generation rises
    // for empty bytes too, which makes a decoding still under way drop its result.
    m_previewFromBytes.clear();
    const int generation = ++m_previewGeneration;
    m_decoding = !bytes.isEmpty();
    Q_EMIT previewChanged();
    if (m_decoding)
        spawnDetached(_decodePreview(QPointer<SaveMediaSheetState>(this), bytes, generation),
                      QStringLiteral("save sheet thumbnail"));
}

QCoro::Task<> SaveMediaSheetState::_decodePreview(QPointer<SaveMediaSheetState> self, QByteArray bytes, int generation)
{
    // Twice the 52 px square, for sharp pictures on a dense screen.
    auto decode = [bytes] { return thumbnailOf(bytes, 104); };
    // The object may be destroyed during the wait, so the lambda holds its own bytes, and self is
    // checked before it is used again.
    const QUrl thumbnail = co_await run_off_thread(std::move(decode));
    if (!self || self->m_previewGeneration != generation)
        co_return; // the sheet went, or other bytes came
    // Bytes that give no picture leave this empty but still end the loading, and thumbnail() goes
    // on to the named medium.
    self->m_previewFromBytes = thumbnail;
    self->m_decoding = false;
    Q_EMIT self->previewChanged();
}

bool SaveMediaSheetState::showsIconOnly() const
{
    // Audio and video show their icon even when the caller holds their bytes.
    return m_mediaType == QLatin1String("audio") || m_mediaType == QLatin1String("video");
}

bool SaveMediaSheetState::previewLoading() const
{
    // A given source is shown ahead of the decoded bytes, so there is nothing to wait for once it
    // is set.
    return m_decoding && !showsIconOnly() && m_previewSource.isEmpty();
}

void SaveMediaSheetState::setPreviewSource(const QUrl &source)
{
    if (source == m_previewSource)
        return;
    m_previewSource = source;
    Q_EMIT previewChanged();
}

void SaveMediaSheetState::setMediaStep(int step)
{
    if (step == m_mediaStep)
        return;
    m_mediaStep = step;
    Q_EMIT previewChanged();
}

void SaveMediaSheetState::setMediaName(const QString &name)
{
    if (name == m_mediaName)
        return;
    m_mediaName = name;
    Q_EMIT previewChanged();
}

QUrl SaveMediaSheetState::thumbnail() const
{
    if (showsIconOnly())
        return {};
    if (!m_previewSource.isEmpty())
        return m_previewSource;
    if (!m_previewFromBytes.isEmpty())
        return m_previewFromBytes;
    if (m_mediaStep >= 0 && !m_mediaName.isEmpty())
        return MediaImageProvider::mediaSource(m_mediaStep, m_mediaName);
    return {};
}

void SaveMediaSheetState::setInitialNote(const QString &note)
{
    if (note == m_initialNote)
        return;
    m_initialNote = note;
    Q_EMIT initialNoteChanged();
    // Once the user has changed the text, a note that arrives later is recorded but does not
    // replace it.
    if (m_edited)
        return;
    // A given note is shown whole, even one beyond the limit, which the user can then only shorten.
    m_text = note;
    m_cursor = note.size();
    Q_EMIT textChanged();
}

QString SaveMediaSheetState::counter() const
{
    // Counts UTF-16 units, as limitEdit does: an emoji outside the basic plane counts as two.
    return QString::number(m_text.size()) + u'/' + QString::number(kMaxLength);
}

bool SaveMediaSheetState::edit(const QString &after, int cursorAfter)
{
    if (after == m_text)
        return true;
    m_edited = true;
    const Edit kept = limitEdit(m_text, after, cursorAfter);
    m_text = kept.text;
    m_cursor = kept.cursor;
    // Sent even when the insertion was refused and m_text is as before, because the field then
    // holds another text. The false result reports that same difference.
    Q_EMIT textChanged();
    return m_text == after;
}

QString SaveMediaSheetState::trimmedNote() const
{
    // Trimmed only in the returned copy: m_text keeps its outer spaces, so typing a space at the
    // end is not undone.
    return m_text.trimmed();
}
