#include "features/qbank/presentation/quiz_screen_args.h"

#include <QJSValue>
#include <QMap>

#include <cmath>

namespace quiz_variant {

QVariant plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

std::optional<qint64> toId(const QVariant &raw)
{
    const QVariant value = plain(raw);
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9.0e15)
            return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QList<qint64> toIds(const QVariant &raw)
{
    const QVariant value = plain(raw);
    if (value.metaType() == QMetaType::fromType<QList<qint64>>())
        return value.value<QList<qint64>>();
    QList<qint64> ids;
    if (value.metaType() == QMetaType::fromType<QList<int>>()) {
        for (int id : value.value<QList<int>>())
            ids.append(id);
        return ids;
    }
    for (const QVariant &item : value.toList()) {
        if (const std::optional<qint64> id = toId(item))
            ids.append(*id);
    }
    return ids;
}

std::optional<QBankModel> toBank(const QVariant &raw)
{
    const QVariant value = plain(raw);
    if (value.metaType() == QMetaType::fromType<QBankModel>())
        return value.value<QBankModel>();
    if (value.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    QBankModel bank;
    bank.step = toId(map.value(QStringLiteral("step"))).value_or(0);
    bank.key = map.value(QStringLiteral("key")).toString();
    bank.name = map.value(QStringLiteral("name")).toString();
    bank.count = toId(map.value(QStringLiteral("count"))).value_or(0);
    return bank;
}

QVariantMap fromBank(const QBankModel &bank)
{
    return {{QStringLiteral("step"), bank.step},
            {QStringLiteral("key"), bank.key},
            {QStringLiteral("name"), bank.name},
            {QStringLiteral("count"), bank.count}};
}

// Entries of a map argument: a map with text keys, or a list of [key, value] pairs.
QList<std::pair<qint64, QVariant>> entriesOf(const QVariant &raw)
{
    const QVariant value = plain(raw);
    QList<std::pair<qint64, QVariant>> out;
    if (value.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (const std::optional<qint64> key = toId(it.key()))
                out.append({*key, it.value()});
        }
        return out;
    }
    if (value.metaType().id() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QList<QString> keys = hash.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString &k : keys) {
            if (const std::optional<qint64> key = toId(k))
                out.append({*key, hash.value(k)});
        }
        return out;
    }
    for (const QVariant &pair : value.toList()) {
        const QVariantList items = plain(pair).toList();
        if (items.size() != 2)
            continue;
        if (const std::optional<qint64> key = toId(items.at(0)))
            out.append({*key, items.at(1)});
    }
    return out;
}

std::optional<bool> toBool(const QVariant &raw)
{
    const QVariant value = plain(raw);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

} // namespace quiz_variant

namespace {
using namespace quiz_variant;

bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QVariantList idsToVariant(const QList<qint64> &ids)
{
    QVariantList out;
    for (qint64 id : ids)
        out.append(id);
    return out;
}
} // namespace

const QStringList &QuizScreenArgs::names()
{
    static const QStringList n{
        QStringLiteral("bank"),
        QStringLiteral("blockId"),
        QStringLiteral("questionIds"),
        QStringLiteral("mode"),
        QStringLiteral("initialAnswers"),
        QStringLiteral("initialSataPicks"),
        QStringLiteral("initialRevealed"),
        QStringLiteral("initialTextAnswers"),
        QStringLiteral("initialCorrectCount"),
        QStringLiteral("initialCorrectness"),
        QStringLiteral("completed"),
        QStringLiteral("subjects"),
        QStringLiteral("systems"),
        QStringLiteral("qids"),
        QStringLiteral("startIndex"),
        QStringLiteral("secPerQ"),
        QStringLiteral("revealAnswers"),
        QStringLiteral("elapsedSeconds"),
        QStringLiteral("prefetched"),
    };
    return n;
}

QuizScreenArgs QuizScreenArgs::fromVariantMap(const QVariantMap &map)
{
    QuizScreenArgs a;
    a.bank = toBank(map.value(QStringLiteral("bank"))).value_or(QBankModel{});
    a.blockId = plain(map.value(QStringLiteral("blockId"))).toString();
    a.questionIds = toIds(map.value(QStringLiteral("questionIds")));
    a.mode = plain(map.value(QStringLiteral("mode"))).toString();

    const QVariant answers = map.value(QStringLiteral("initialAnswers"));
    if (!isAbsent(plain(answers))) {
        InsertionOrderedMap<qint64, qint64> m;
        for (const auto &[qid, v] : entriesOf(answers)) {
            if (const std::optional<qint64> id = toId(v))
                m.insert(qid, *id);
        }
        a.initialAnswers = std::move(m);
    }
    const QVariant picks = map.value(QStringLiteral("initialSataPicks"));
    if (!isAbsent(plain(picks))) {
        InsertionOrderedMap<qint64, InsertionOrderedSet<qint64>> m;
        for (const auto &[qid, v] : entriesOf(picks))
            m.insert(qid, InsertionOrderedSet<qint64>::fromRange(toIds(v)));
        a.initialSataPicks = std::move(m);
    }
    const QVariant revealed = map.value(QStringLiteral("initialRevealed"));
    if (!isAbsent(plain(revealed)))
        a.initialRevealed = InsertionOrderedSet<qint64>::fromRange(toIds(revealed));
    const QVariant texts = map.value(QStringLiteral("initialTextAnswers"));
    if (!isAbsent(plain(texts))) {
        InsertionOrderedMap<qint64, QuizTextAnswer> m;
        for (const auto &[qid, v] : entriesOf(texts)) {
            const QVariant record = plain(v);
            if (record.metaType() == QMetaType::fromType<QuizTextAnswer>()) {
                m.insert(qid, record.value<QuizTextAnswer>());
                continue;
            }
            const QVariantMap r = record.toMap();
            m.insert(qid, QuizTextAnswer{toBool(r.value(QStringLiteral("isCorrect"))).value_or(false),
                                         plain(r.value(QStringLiteral("text"))).toString()});
        }
        a.initialTextAnswers = std::move(m);
    }
    a.initialCorrectCount = toId(map.value(QStringLiteral("initialCorrectCount")));
    const QVariant correctness = map.value(QStringLiteral("initialCorrectness"));
    if (!isAbsent(plain(correctness))) {
        InsertionOrderedMap<qint64, bool> m;
        for (const auto &[qid, v] : entriesOf(correctness)) {
            if (const std::optional<bool> b = toBool(v))
                m.insert(qid, *b);
        }
        a.initialCorrectness = std::move(m);
    }
    a.completed = toBool(map.value(QStringLiteral("completed"))).value_or(false);
    a.subjects = plain(map.value(QStringLiteral("subjects"))).toString();
    a.systems = plain(map.value(QStringLiteral("systems"))).toString();
    a.qids = plain(map.value(QStringLiteral("qids"))).toString();
    a.startIndex = toId(map.value(QStringLiteral("startIndex"))).value_or(0);

    const QVariant sec = plain(map.value(QStringLiteral("secPerQ")));
    if (!isAbsent(sec)) {
        bool ok = false;
        const double d = sec.toDouble(&ok);
        const bool number = sec.metaType().id() != QMetaType::QString && sec.metaType().id() != QMetaType::Bool;
        // Anything but a finite number above 0 counts as no limit.
        if (ok && number && std::isfinite(d) && d > 0)
            a.secPerQ = d;
    }
    a.revealAnswers = toBool(map.value(QStringLiteral("revealAnswers"))).value_or(false);
    a.elapsedSeconds = toId(map.value(QStringLiteral("elapsedSeconds"))).value_or(0);

    const QVariant prefetched = plain(map.value(QStringLiteral("prefetched")));
    if (prefetched.metaType() == QMetaType::fromType<QList<QuizQuestion>>()) {
        a.prefetched = prefetched.value<QList<QuizQuestion>>();
    } else if (prefetched.metaType() == QMetaType::fromType<QMap<qint64, QuizQuestion>>()) {
        a.prefetched = prefetched.value<QMap<qint64, QuizQuestion>>().values();
    }
    return a;
}

QVariantMap QuizScreenArgs::toVariantMap() const
{
    QVariantMap m;
    m.insert(QStringLiteral("bank"), fromBank(bank));
    m.insert(QStringLiteral("blockId"), blockId);
    m.insert(QStringLiteral("questionIds"), idsToVariant(questionIds));
    m.insert(QStringLiteral("mode"), mode);
    const auto keyOf = [](qint64 id) { return QString::number(id); };
    if (initialAnswers) {
        QVariantMap v;
        for (const auto &[qid, id] : initialAnswers->entries())
            v.insert(keyOf(qid), id);
        m.insert(QStringLiteral("initialAnswers"), v);
    }
    if (initialSataPicks) {
        QVariantMap v;
        for (const auto &[qid, set] : initialSataPicks->entries())
            v.insert(keyOf(qid), idsToVariant(set.values()));
        m.insert(QStringLiteral("initialSataPicks"), v);
    }
    if (initialRevealed)
        m.insert(QStringLiteral("initialRevealed"), idsToVariant(initialRevealed->values()));
    if (initialTextAnswers) {
        QVariantMap v;
        for (const auto &[qid, t] : initialTextAnswers->entries())
            v.insert(keyOf(qid),
                     QVariantMap{{QStringLiteral("isCorrect"), t.isCorrect}, {QStringLiteral("text"), t.text}});
        m.insert(QStringLiteral("initialTextAnswers"), v);
    }
    if (initialCorrectCount)
        m.insert(QStringLiteral("initialCorrectCount"), *initialCorrectCount);
    if (initialCorrectness) {
        QVariantMap v;
        for (const auto &[qid, b] : initialCorrectness->entries())
            v.insert(keyOf(qid), b);
        m.insert(QStringLiteral("initialCorrectness"), v);
    }
    m.insert(QStringLiteral("completed"), completed);
    m.insert(QStringLiteral("subjects"), subjects);
    m.insert(QStringLiteral("systems"), systems);
    m.insert(QStringLiteral("qids"), qids);
    m.insert(QStringLiteral("startIndex"), startIndex);
    if (secPerQ)
        m.insert(QStringLiteral("secPerQ"), *secPerQ);
    m.insert(QStringLiteral("revealAnswers"), revealAnswers);
    m.insert(QStringLiteral("elapsedSeconds"), elapsedSeconds);
    if (prefetched)
        m.insert(QStringLiteral("prefetched"), QVariant::fromValue(*prefetched));
    return m;
}
