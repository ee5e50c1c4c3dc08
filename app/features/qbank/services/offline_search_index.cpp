#include "features/qbank/services/offline_search_index.h"

#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include "core/api/api_client.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_first.h"
#include "core/offline/offline_key_manager.h"
#include "core/util/json_read.h"
#include "core/util/log.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {
const QString kEllipsis = QStringLiteral("\u2026");

// The stored stem as bytes: a BLOB, or a list of byte values as some writers leave it.
std::optional<QByteArray> fieldBytes(const DbRow &value)
{
    if (value.is_binary()) {
        const auto &bytes = value.get_binary();
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }
    if (value.is_array()) {
        QByteArray bytes;
        bytes.reserve(qsizetype(value.size()));
        for (const auto &element : value) {
            if (!element.is_number_integer() || element.get<qint64>() < 0 || element.get<qint64>() > 255)
                return std::nullopt;
            bytes.append(char(element.get<int>()));
        }
        return bytes;
    }
    return std::nullopt;
}

std::optional<OfflineSearchIndex::IndexEntry> entryOf(const DbRow &row, const QString &keyText)
{
    const auto html = row.find("question_html");
    if (html == row.end() || html->is_null())
        return std::nullopt;
    const auto id = row.find("question_id");
    if (id == row.end() || !id->is_number())
        return std::nullopt;
    const auto bytes = fieldBytes(*html);
    if (!bytes)
        return std::nullopt;
    const DbResult<QString> plain = OfflineKeyManager::decryptField(*bytes, keyText);
    if (!plain.ok())
        return std::nullopt;
    QString text = plainStemText(plain.value());
    if (text.isEmpty())
        return std::nullopt;

    OfflineSearchIndex::IndexEntry entry;
    entry.questionId = JsonRead::integer(*id, JsonRead::kNumbersOrTexts).value_or(0);
    const auto title = row.find("title");
    entry.title = title == row.end() ? QString() : JsonRead::text(*title);
    entry.lower = searchLower(text);
    entry.text = std::move(text);
    return entry;
}

// What the worker hands back; `finished` stays false when the pool dropped the job without running it.
struct BuildOutcome {
    bool finished = false;
    std::vector<OfflineSearchIndex::IndexEntry> entries;
    OfflineSearchText text;
    QString failure;
};
} // namespace

QString plainStemText(QStringView html)
{
    // One pass instead of a tag replacement followed by simplified(): the result is the same, and a bank holds
    // thousands of stems of several kilobytes.
    QString out(html.size(), Qt::Uninitialized);
    QChar *const dst = out.data();
    qsizetype length = 0;
    bool blank = false;
    bool noCloseLeft = false;
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = html[i];
        if (c == u'<' && !noCloseLeft) {
            const qsizetype close = html.indexOf(u'>', i + 1);
            if (close < 0) {
                noCloseLeft = true;
            } else if (close > i + 1) {
                blank = true;
                i = close + 1;
                continue;
            }
        }
        ++i;
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (blank && length > 0)
            dst[length++] = u' ';
        blank = false;
        dst[length++] = c;
    }
    out.truncate(length);
    return out;
}

QString searchLower(const QString &text)
{
    QString lower(text.size(), Qt::Uninitialized);
    QChar *const dst = lower.data();
    const QChar *const src = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = src[i].unicode();
        if (c >= 0x80)
            return text.toLower();
        dst[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c);
    }
    return lower;
}

QByteArray OfflineSearchText::encode(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            bytes.append(char(u));
        } else if (u < 0x800) {
            bytes.append(char(0xC0 | (u >> 6)));
            bytes.append(char(0x80 | (u & 0x3F)));
        } else {
            bytes.append(char(0xE0 | (u >> 12)));
            bytes.append(char(0x80 | ((u >> 6) & 0x3F)));
            bytes.append(char(0x80 | (u & 0x3F)));
        }
    }
    return bytes;
}

void OfflineSearchText::append(QStringView lower)
{
    m_starts.push_back(m_bytes.size());
    m_bytes.append(encode(lower));
    m_bytes.append('\0');
}

qsizetype OfflineSearchText::find(const QByteArray &needle, qsizetype from) const
{
    if (from < 0 || from >= count() || needle.isEmpty())
        return -1;
    const char *const base = m_bytes.constData();
    const qsizetype total = m_bytes.size();
    qsizetype cursor = m_starts[size_t(from)];
    qsizetype entry = from;
    while (cursor < total) {
        const void *hit = memmem(base + cursor, size_t(total - cursor), needle.constData(), size_t(needle.size()));
        if (!hit)
            return -1;
        const qsizetype at = static_cast<const char *>(hit) - base;
        // The entry holding the hit: the last one that starts at or before it.
        entry = qsizetype(std::upper_bound(m_starts.begin() + entry, m_starts.end(), at) - m_starts.begin()) - 1;
        // Each entry ends before its 0 byte; a hit that runs into the next entry (a query holding a 0) is none.
        const qsizetype end = entry + 1 < count() ? m_starts[size_t(entry + 1)] - 1 : total - 1;
        if (at + needle.size() <= end)
            return entry;
        cursor = at + 1;
    }
    return -1;
}

std::vector<OfflineSearchIndex::IndexEntry> buildOfflineSearchEntries(std::vector<DbRow> rows, QString keyText)
{
    std::vector<OfflineSearchIndex::IndexEntry> entries;
    entries.reserve(rows.size());
    for (const DbRow &row : rows) {
        // A row that cannot be read costs only itself.
        try {
            if (auto entry = entryOf(row, keyText))
                entries.push_back(std::move(*entry));
        } catch (const std::exception &) {
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.questionId < b.questionId; });
    return entries;
}

OfflineSearchIndex::OfflineSearchIndex(DbSource db, KeySource key, QThreadPool *pool)
    : m_db(std::move(db))
    , m_key(std::move(key))
    , m_pool(pool)
{
}

OfflineSearchIndex &OfflineSearchIndex::instance()
{
    static OfflineSearchIndex index([] { return OfflineDb::instance(); },
                                    [] { return OfflineKeyManager::getOrCreateDbKey(); },
                                    QThreadPool::globalInstance());
    return index;
}

QCoro::Task<ApiResult<QList<QuestionSearchResult>>> OfflineSearchIndex::search(QString bankKey, QString query,
                                                                               int offset)
{
    const QString trimmed = query.trimmed();
    const QString needle = trimmed.toLower();
    using Result = ApiResult<QList<QuestionSearchResult>>;
    if (needle.size() < kMinQueryLength)
        co_return Result::success({});

    const DbResult<void> built = co_await _ensureBuilt(bankKey);
    if (!built.ok())
        co_return Result::failure(ApiClient::mapError(ApiClient::PlainFailure{built.errorMessage()}));

    QList<QuestionSearchResult> results;
    if (m_bankKey != bankKey || !m_entries)
        co_return Result::success(std::move(results));
    // The walk in entry order, one memmem over the texts from one hit to the next.
    const QByteArray bytes = OfflineSearchText::encode(needle);
    const std::vector<IndexEntry> &entries = *m_entries;
    int skipped = 0;
    for (qsizetype at = m_text.find(bytes, 0); at >= 0; at = m_text.find(bytes, at + 1)) {
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        const IndexEntry &entry = entries[size_t(at)];
        results.append({entry.questionId, entry.title, _snippet(entry.text, trimmed)});
        if (results.size() >= kPageSize)
            break;
    }
    co_return Result::success(std::move(results));
}

QCoro::Task<void> OfflineSearchIndex::prewarm(QString bankKey)
{
    const DbResult<void> built = co_await _ensureBuilt(std::move(bankKey));
    Q_UNUSED(built);
}

QCoro::Task<DbResult<void>> OfflineSearchIndex::_ensureBuilt(QString bankKey)
{
    // Every wait below can see the state change under it, so each pass looks at the state afresh.
    for (;;) {
        if (m_bankKey == bankKey && m_entries) {
            const DbResult<qint64> count = co_await _questionCount(bankKey);
            if (m_bankKey != bankKey)
                co_return DbResult<void>();
            if (!m_entries)
                continue;
            if (count.ok() && count.value() == m_builtQuestionCount)
                co_return DbResult<void>();
            logLine("Search", QStringLiteral("questions of ") + bankKey + QStringLiteral(" changed; indexing again"));
            m_entries.reset();
            m_text = OfflineSearchText();
            continue;
        }
        if (m_bankKey == bankKey && m_building) {
            const std::shared_ptr<Build> build = m_building;
            co_await build->done;
            if (build->error)
                co_return *build->error;
            if (build->done.isCanceled())
                co_return DbError{QStringLiteral("The search index build was abandoned")};
            co_return DbResult<void>();
        }
        co_return co_await _startBuild(std::move(bankKey));
    }
}

QCoro::Task<DbResult<void>> OfflineSearchIndex::_startBuild(QString bankKey)
{
    m_bankKey = bankKey;
    m_entries.reset();
    m_text = OfflineSearchText();
    auto build = std::make_shared<Build>();
    // Held by this frame only: if the frame is destroyed before the end, the promise cancels the waiters' future.
    QPromise<void> promise;
    build->done = promise.future();
    promise.start();
    m_building = build;

    DbResult<void> result = co_await _build(bankKey);
    if (!result.ok()) {
        build->error = result.error();
        logLine("Search", QStringLiteral("index of ") + bankKey + QStringLiteral(" failed: ") + result.errorMessage());
    }
    if (m_building == build)
        m_building.reset();
    promise.finish();
    co_return result;
}

QCoro::Task<DbResult<void>> OfflineSearchIndex::_build(QString bankKey)
{
    OfflineDb *db = m_db ? m_db() : nullptr;
    if (!db)
        co_return OfflineFirst::notOpen();
    DbResult<std::vector<DbRow>> rows = co_await db->getEncryptedStems(bankKey);
    if (!rows.ok())
        co_return rows.error();
    if (m_bankKey != bankKey || rows->empty())
        co_return DbResult<void>();

    DbResult<QString> key = co_await m_key();
    if (!key.ok())
        co_return key.error();
    if (m_bankKey != bankKey)
        co_return DbResult<void>();

    const qint64 questionCount = qint64(rows->size());
    auto outcome = std::make_shared<BuildOutcome>();
    // The rows and the key go to the worker by value; the UI thread only waits for the future.
    auto work = [outcome, rows = std::move(rows).value(), keyText = std::move(key).value()]() mutable {
        try {
            outcome->entries = buildOfflineSearchEntries(std::move(rows), std::move(keyText));
            for (OfflineSearchIndex::IndexEntry &entry : outcome->entries) {
                outcome->text.append(entry.lower);
                entry.lower = QString();
            }
        } catch (const std::exception &e) {
            outcome->failure = QString::fromUtf8(e.what());
        } catch (...) {
            outcome->failure = QStringLiteral("unknown error");
        }
        outcome->finished = true;
    };
    QFuture<void> done = QtConcurrent::run(m_pool, std::move(work));
    co_await done;

    if (!outcome->finished)
        co_return DbError{QStringLiteral("The search index worker did not run")};
    if (!outcome->failure.isEmpty())
        co_return DbError{QStringLiteral("The search index worker failed: ") + outcome->failure};
    if (m_bankKey != bankKey)
        co_return DbResult<void>();
    logLine("Search",
            QStringLiteral("indexed %1 of %2 questions of ").arg(outcome->entries.size()).arg(questionCount) + bankKey);
    if (!outcome->entries.empty()) {
        m_entries = std::move(outcome->entries);
        m_text = std::move(outcome->text);
        m_builtQuestionCount = questionCount;
    }
    co_return DbResult<void>();
}

QCoro::Task<DbResult<qint64>> OfflineSearchIndex::_questionCount(QString bankKey)
{
    OfflineDb *db = m_db ? m_db() : nullptr;
    if (!db)
        co_return OfflineFirst::notOpen();
    std::function<qint64(SqlConnection &)> work = [bankKey](SqlConnection &connection) -> qint64 {
        return JsonRead::integer(
                   connection.scalar(QStringLiteral("SELECT COUNT(*) FROM offline_questions WHERE step_key = ?"),
                                     {bankKey}),
                   JsonRead::kNumbersOrTexts)
            .value_or(0);
    };
    co_return co_await db->job<qint64>(std::move(work), "searchIndexQuestionCount");
}

QString OfflineSearchIndex::_snippet(const QString &text, const QString &query)
{
    const qsizetype length = text.size();
    const qsizetype found = text.toLower().indexOf(query.toLower());
    if (found < 0) {
        if (length <= kSnippetHead)
            return text;
        return text.left(kSnippetHead) + kEllipsis;
    }
    // The position comes from the lower-cased copy, whose length may differ from the text's: clamp everything.
    const qsizetype start = std::clamp<qsizetype>(found - kSnippetContext, 0, length);
    const qsizetype end = std::clamp<qsizetype>(found + query.size() + kSnippetContext, start, length);
    QString snippet;
    if (start > 0)
        snippet += kEllipsis;
    snippet += QStringView(text).mid(start, end - start);
    if (end < length)
        snippet += kEllipsis;
    return snippet;
}
