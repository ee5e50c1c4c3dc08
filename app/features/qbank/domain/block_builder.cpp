#include "features/qbank/domain/block_builder.h"

#include "core/util/json_read.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace BlockBuilder {

std::vector<Entry> workingPool(const std::vector<Json> &pool, const QSet<qint64> &candidates)
{
    std::vector<Entry> working;
    QSet<qint64> seen;
    for (const Json &item : pool) {
        const std::optional<qint64> id = JsonRead::integer(JsonRead::at(item, "id"));
        if (!id || !candidates.contains(*id) || seen.contains(*id))
            continue;
        seen.insert(*id);
        working.push_back({*id, JsonRead::integer(JsonRead::at(item, "parentQId")).value_or(0)});
    }
    return working;
}

namespace {
// The groups one after the other in one list, each a span of it: no list per group on the way of a large pool.
struct FlatGroups {
    std::vector<qint64> ids;
    std::vector<std::pair<qsizetype, qsizetype>> spans; // start, size
};

FlatGroups flatGroups(const std::vector<Entry> &working)
{
    QHash<qint64, std::vector<qint64>> children;
    QSet<qint64> inPool;
    inPool.reserve(qsizetype(working.size()));
    for (const Entry &entry : working) {
        inPool.insert(entry.id);
        if (entry.isChild())
            children[entry.parentId].push_back(entry.id);
    }
    FlatGroups groups;
    groups.ids.reserve(working.size());
    QSet<qint64> placed;
    placed.reserve(qsizetype(working.size()));
    // Appends the ids not placed yet, in ascending order, after the head (when there is one).
    const auto add = [&groups, &placed](std::optional<qint64> head, std::vector<qint64> members) {
        const auto start = qsizetype(groups.ids.size());
        if (head) {
            groups.ids.push_back(*head);
            placed.insert(*head);
        }
        std::sort(members.begin(), members.end());
        for (qint64 id : members) {
            if (placed.contains(id))
                continue;
            placed.insert(id);
            groups.ids.push_back(id);
        }
        const qsizetype size = qsizetype(groups.ids.size()) - start;
        if (size > 0)
            groups.spans.emplace_back(start, size);
    };
    const std::vector<qint64> none;
    for (const Entry &entry : working) {
        if (placed.contains(entry.id))
            continue;
        const auto own = children.constFind(entry.id);
        const bool hasChildren = own != children.constEnd() && !own->empty();
        if (!entry.isChild() || hasChildren) {
            add(entry.id, hasChildren ? *own : none);
            continue;
        }
        if (inPool.contains(entry.parentId))
            continue; // the parent's group takes it
        add(std::nullopt, children.value(entry.parentId));
    }
    return groups;
}
} // namespace

QList<QList<qint64>> caseGroups(const std::vector<Entry> &working)
{
    const FlatGroups flat = flatGroups(working);
    QList<QList<qint64>> groups;
    for (const auto &[start, size] : flat.spans)
        groups.append(QList<qint64>(flat.ids.begin() + start, flat.ids.begin() + start + size));
    return groups;
}

QList<qint64> takeWholeGroups(const QList<QList<qint64>> &groups, qsizetype n)
{
    QList<qint64> block;
    for (const QList<qint64> &group : groups) {
        if (block.size() >= n)
            break;
        if (block.size() + group.size() <= n)
            block.append(group);
    }
    return block;
}

QList<qint64> buildBlock(const std::vector<Json> &pool, const QSet<qint64> &candidates, qsizetype n, Random &random)
{
    const std::vector<Entry> working = workingPool(pool, candidates);
    if (working.empty() || n < 1)
        return {};
    const FlatGroups groups = flatGroups(working);
    QList<qsizetype> order(qsizetype(groups.spans.size()));
    std::iota(order.begin(), order.end(), 0);
    shuffle(order, random);
    QList<qint64> block;
    for (qsizetype index : order) {
        if (block.size() >= n)
            break;
        const auto &[start, size] = groups.spans[size_t(index)];
        if (block.size() + size <= n)
            block.append(QList<qint64>(groups.ids.begin() + start, groups.ids.begin() + start + size));
    }
    if (!block.isEmpty())
        return block;
    QList<qint64> ids;
    ids.reserve(qsizetype(working.size()));
    for (const Entry &entry : working)
        ids.append(entry.id);
    shuffle(ids, random);
    return ids.mid(0, n);
}

Random freshRandom()
{
    std::random_device source;
    std::seed_seq seed{source(), source(), source(), source()};
    return Random(seed);
}

} // namespace BlockBuilder
