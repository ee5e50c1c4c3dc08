#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

// A set that keeps its members in the order they were first added: "the first pick" and similar rules read that
// order. A member removed and added again goes to the end. Sizes are those of one screen (questions of a block,
// options of a question), so removal walks the list.
template<typename K> class InsertionOrderedSet {
public:
    InsertionOrderedSet() = default;
    InsertionOrderedSet(std::initializer_list<K> members)
    {
        for (const K &k : members)
            insert(k);
    }
    template<typename Range> static InsertionOrderedSet fromRange(const Range &range)
    {
        InsertionOrderedSet set;
        for (const auto &k : range)
            set.insert(k);
        return set;
    }

    bool contains(const K &k) const { return m_index.contains(k); }
    // True when it was not there yet.
    bool insert(const K &k)
    {
        if (m_index.contains(k))
            return false;
        m_index.insert(k);
        m_order.append(k);
        return true;
    }
    bool remove(const K &k)
    {
        if (!m_index.remove(k))
            return false;
        m_order.removeOne(k);
        return true;
    }
    // Adds it when absent, removes it when present; true when it is there afterwards.
    bool toggle(const K &k)
    {
        if (remove(k))
            return false;
        insert(k);
        return true;
    }
    void clear()
    {
        m_index.clear();
        m_order.clear();
    }

    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    const QList<K> &values() const { return m_order; }
    QSet<K> toSet() const { return m_index; }
    std::optional<K> first() const { return m_order.isEmpty() ? std::nullopt : std::optional<K>(m_order.first()); }
    auto begin() const { return m_order.cbegin(); }
    auto end() const { return m_order.cend(); }

    friend bool operator==(const InsertionOrderedSet &a, const InsertionOrderedSet &b)
    {
        return a.m_order == b.m_order;
    }

private:
    QList<K> m_order;
    QSet<K> m_index;
};

// A map that keeps its keys in the order they were first added; replacing a value keeps the key's place, removing
// it and adding it again puts it at the end.
template<typename K, typename V> class InsertionOrderedMap {
public:
    bool contains(const K &k) const { return m_values.contains(k); }
    void insert(const K &k, V value)
    {
        auto found = m_values.find(k);
        if (found != m_values.end()) {
            *found = std::move(value);
            return;
        }
        m_values.insert(k, std::move(value));
        m_keys.append(k);
    }
    bool remove(const K &k)
    {
        if (!m_values.remove(k))
            return false;
        m_keys.removeOne(k);
        return true;
    }
    // The value, or null.
    const V *find(const K &k) const
    {
        auto found = m_values.constFind(k);
        return found == m_values.cend() ? nullptr : &found.value();
    }
    V *find(const K &k)
    {
        auto found = m_values.find(k);
        return found == m_values.end() ? nullptr : &found.value();
    }
    V value(const K &k, const V &fallback = V()) const { return m_values.value(k, fallback); }
    // The value, made (default) at the end when absent.
    V &operator[](const K &k)
    {
        if (!m_values.contains(k))
            m_keys.append(k);
        return m_values[k];
    }

    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const QList<K> &keys() const { return m_keys; }
    std::optional<K> firstKey() const { return m_keys.isEmpty() ? std::nullopt : std::optional<K>(m_keys.first()); }
    // Key and value pairs in order.
    QList<std::pair<K, V>> entries() const
    {
        QList<std::pair<K, V>> out;
        out.reserve(m_keys.size());
        for (const K &k : m_keys)
            out.append({k, m_values.value(k)});
        return out;
    }
    QHash<K, V> toHash() const { return m_values; }

private:
    QList<K> m_keys;
    QHash<K, V> m_values;
};
