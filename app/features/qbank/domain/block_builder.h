#pragma once

#include <QList>
#include <QSet>

#include <nlohmann/json.hpp>

#include <random>
#include <vector>

// Draws the questions of a new block from the filtered candidates, keeping case groups whole: a question that
// other candidates name as their parent travels with them, and children whose parent is no candidate travel
// together.
namespace BlockBuilder {
using Json = nlohmann::ordered_json;
using Random = std::mt19937_64;

// One pool entry as the block builder reads it: its id and the id of its parent (0 when it has none).
struct Entry {
    qint64 id = 0;
    qint64 parentId = 0;
    // A child names another question as parent: a parent id of at least 1 that is not its own id.
    bool isChild() const { return parentId >= 1 && parentId != id; }
};

// The pool entries whose id is a candidate, in pool order; entries without an integer id are left out, and an
// id listed twice is kept once.
std::vector<Entry> workingPool(const std::vector<Json> &pool, const QSet<qint64> &candidates);

// The case groups of a working pool, in the order of their first entry: a head (any question that is no child, or
// that has children in the pool) followed by its children in ascending id order; or all children of a parent that
// is not in the pool, in ascending id order. No id is placed twice, also along a nested chain of parents.
QList<QList<qint64>> caseGroups(const std::vector<Entry> &working);

// Walks the groups in their order and appends each whole group that still fits into n ids, skipping the others;
// stops at n ids.
QList<qint64> takeWholeGroups(const QList<QList<qint64>> &groups, qsizetype n);

// Fisher-Yates over the list with the given generator.
template<typename T> void shuffle(QList<T> &list, Random &random)
{
    for (qsizetype i = list.size() - 1; i > 0; --i) {
        std::uniform_int_distribution<qsizetype> pick(0, i);
        list.swapItemsAt(i, pick(random));
    }
}

// The block: the groups shuffled, whole groups taken up to n; when no group fits at all, the first n of the
// shuffled working pool. Empty when no candidate is in the pool.
QList<qint64> buildBlock(const std::vector<Json> &pool, const QSet<qint64> &candidates, qsizetype n, Random &random);

// A generator seeded from the system's random source, for each start.
Random freshRandom();
} // namespace BlockBuilder

using BlockBuilder::buildBlock;
