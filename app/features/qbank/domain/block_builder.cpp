#include "features/qbank/domain/block_builder.h"

#include "core/util/json_read.h"

#include <QHash>

#include <algorithm>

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

QList<QList<qint64>> caseGroups(const std::vector<Entry> &working)
{
    QHash<qint64, QList<qint64>> children;
    QSet<qint64> inPool;
    for (const Entry &entry : working) {
        inPool.insert(entry.id);
        if (entry.isChild())
            children[entry.parentId].append(entry.id);
    }
    QList<QList<qint64>> groups;
    QSet<qint64> placed;
    // Appends the ids not placed yet, in ascending order, after the head (when there is one).
    const auto groupOf = [&placed](std::optional<qint64> head, QList<qint64> members) {
        std::sort(members.begin(), members.end());
        QList<qint64> group;
        if (head) {
            group.append(*head);
            placed.insert(*head);
        }
        for (qint64 id : members) {
            if (placed.contains(id))
                continue;
            placed.insert(id);
            group.append(id);
        }
        return group;
    };
    for (const Entry &entry : working) {
        if (placed.contains(entry.id))
            continue;
        const bool hasChildren = !children.value(entry.id).isEmpty();
        if (!entry.isChild() || hasChildren) {
            groups.append(groupOf(entry.id, children.value(entry.id)));
            continue;
        }
        if (inPool.contains(entry.parentId))
            continue; // the parent's group takes it
        QList<qint64> siblings = groupOf(std::nullopt, children.value(entry.parentId));
        if (!siblings.isEmpty())
            groups.append(std::move(siblings));
    }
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
    QList<QList<qint64>> groups = caseGroups(working);
    shuffle(groups, random);
    QList<qint64> block = takeWholeGroups(groups, n);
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
