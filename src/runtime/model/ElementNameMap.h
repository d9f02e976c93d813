#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace vortelan {

// qHash gives names that differ in their last character (t1, t2, ...) neighbouring values; the
// multiplication spreads them over the whole table, whose index is taken from the top bits. Never 0.
inline std::uint32_t elementNameHash(const QString& lowerName)
{
    const std::uint64_t mixed = (std::uint64_t(qHash(lowerName)) + 1) * UINT64_C(0x9E3779B97F4A7C15);
    const auto hash = std::uint32_t(mixed >> 32);
    return hash ? hash : 1;
}

// A lower-cased name and its hash, worked out once for the several maps an element is entered in.
struct HashedName
{
    explicit HashedName(const QString& lowerName) : lower(lowerName), hash(elementNameHash(lowerName)) {}

    QString lower;
    std::uint32_t hash;
};

// The Script's maps of elements by name. Names match without case, so the keys are lower-cased on
// the way in and on every lookup; the methods ending in Lower take a key the caller lower-cased
// already. A long script enters tens of thousands of names, and a chained table then spends its time
// in cache misses on nodes allocated among the elements. Here the entries sit inline in one array,
// probed linearly from their hash, so an insert or lookup reads one slot, and the key's text only when
// the stored hashes agree. Removal shifts the rest of a run back, leaving no tombstones behind.
// The order of iteration is that of the slots: it says nothing about names or insertion.
template <typename T>
class ElementNameMap
{
    struct Slot
    {
        QString key;
        T value{};
        // 0 marks an empty slot; elementNameHash never gives it.
        std::uint32_t hash = 0;
    };

public:
    using key_type = QString;
    using mapped_type = T;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;

        const QString& key() const { return m_slot->key; }
        const T& value() const { return m_slot->value; }
        const T& operator*() const { return m_slot->value; }
        const T* operator->() const { return &m_slot->value; }

        const_iterator& operator++()
        {
            ++m_slot;
            skipEmpty();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_slot == other.m_slot; }
        bool operator!=(const const_iterator& other) const { return m_slot != other.m_slot; }

    private:
        friend class ElementNameMap;
        const_iterator(const Slot* slot, const Slot* end) : m_slot(slot), m_end(end) { skipEmpty(); }
        void skipEmpty()
        {
            while (m_slot != m_end && m_slot->hash == 0)
                ++m_slot;
        }

        const Slot* m_slot = nullptr;
        const Slot* m_end = nullptr;
    };

    T value(const QString& key) const { return valueLower(key.toLower()); }
    T value(const QString& key, const T& fallback) const
    {
        const Slot* slot = findSlot(key.toLower());
        return slot ? slot->value : fallback;
    }
    T valueLower(const QString& lowerKey) const
    {
        const Slot* slot = findSlot(lowerKey);
        return slot ? slot->value : T();
    }
    bool contains(const QString& key) const { return findSlot(key.toLower()) != nullptr; }

    // Replaces the value of a key that is present.
    void insert(const QString& key, const T& value) { insertLower(key.toLower(), value); }
    void insertLower(const QString& lowerKey, const T& value) { insertLower(HashedName(lowerKey), value); }
    void insertLower(const HashedName& name, const T& value)
    {
        Slot& slot = slotFor(name.lower, name.hash);
        slot.value = value;
    }

    // An existing entry stays; true when the key was new and the value entered. An empty key is
    // entered like any other.
    bool tryInsertLower(const QString& lowerKey, const T& value) { return tryInsertLower(HashedName(lowerKey), value); }
    bool tryInsertLower(const HashedName& name, const T& value)
    {
        const int before = m_size;
        Slot& slot = slotFor(name.lower, name.hash);
        if (m_size == before)
            return false;
        slot.value = value;
        return true;
    }

    // An empty key is never entered; an existing entry stays.
    bool insertIfAbsent(const QString& key, const T& value)
    {
        const QString lower = key.toLower();
        return !lower.isEmpty() && tryInsertLower(lower, value);
    }

    // Enters the value under its name and, replacing, under its qualified name, unless the name is taken.
    bool insertWithQualified(const QString& name, const QString& qualifiedName, const T& value)
    {
        if (!insertIfAbsent(name, value))
            return false;
        insert(qualifiedName, value);
        return true;
    }

    int remove(const QString& key)
    {
        const Slot* slot = findSlot(key.toLower());
        if (!slot)
            return 0;
        eraseAt(std::size_t(slot - m_slots.data()));
        return 1;
    }

    T take(const QString& key)
    {
        const Slot* slot = findSlot(key.toLower());
        if (!slot)
            return T();
        T taken = slot->value;
        eraseAt(std::size_t(slot - m_slots.data()));
        return taken;
    }

    // Starts loading the slot where the name's search begins, so that the misses of several maps
    // overlap rather than follow each other.
    void prefetch(const HashedName& name) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[home(name.hash)]);
    }

    int size() const { return m_size; }
    int count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The number of entries the map holds before it grows.
    int capacity() const { return int(m_limit); }

    void reserve(int entries)
    {
        if (entries <= 0 || std::size_t(entries) <= m_limit)
            return;
        std::size_t slotCount = minimumSlots;
        while (limitFor(slotCount) < std::size_t(entries))
            slotCount *= 2;
        rehash(slotCount);
    }

    // Also gives the memory back.
    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_size = 0;
        m_limit = 0;
        m_mask = 0;
        m_shift = 32;
    }

    QStringList keys() const
    {
        QStringList list;
        list.reserve(m_size);
        for (auto it = cbegin(); it != cend(); ++it)
            list.append(it.key());
        return list;
    }
    QList<T> values() const
    {
        QList<T> list;
        list.reserve(m_size);
        for (const T& value : *this)
            list.append(value);
        return list;
    }

    const_iterator cbegin() const { return const_iterator(m_slots.data(), m_slots.data() + m_slots.size()); }
    const_iterator cend() const
    {
        const Slot* end = m_slots.data() + m_slots.size();
        return const_iterator(end, end);
    }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }

private:
    static constexpr std::size_t minimumSlots = 8;

    // At most five eighths full: a miss then reads about four neighbouring slots.
    static std::size_t limitFor(std::size_t slotCount) { return slotCount / 2 + slotCount / 8; }

    std::size_t home(std::uint32_t hash) const { return std::size_t(hash >> m_shift) & m_mask; }

    // The slot holding the key, or the empty slot that ends its run.
    std::size_t probe(const QString& lowerKey, std::uint32_t hash) const
    {
        std::size_t at = home(hash);
        for (;;) {
            const Slot& slot = m_slots[at];
            if (slot.hash == 0 || (slot.hash == hash && slot.key == lowerKey))
                return at;
            at = (at + 1) & m_mask;
        }
    }

    const Slot* findSlot(const QString& lowerKey) const
    {
        if (m_size == 0)
            return nullptr;
        const Slot& slot = m_slots[probe(lowerKey, elementNameHash(lowerKey))];
        return slot.hash ? &slot : nullptr;
    }

    // The key's slot, entered with a default value when it was not there.
    Slot& slotFor(const QString& lowerKey, std::uint32_t hash)
    {
        std::size_t at = 0;
        if (!m_slots.empty()) {
            at = probe(lowerKey, hash);
            if (m_slots[at].hash)
                return m_slots[at];
        }
        if (std::size_t(m_size) >= m_limit) {
            rehash(m_slots.empty() ? minimumSlots : m_slots.size() * 2);
            at = probe(lowerKey, hash);
        }
        Slot& slot = m_slots[at];
        slot.key = lowerKey;
        slot.hash = hash;
        ++m_size;
        return slot;
    }

    void eraseAt(std::size_t gap)
    {
        // Each later entry of the run whose home lies at or before the gap moves into it, so that no
        // run is broken by an empty slot.
        for (std::size_t at = (gap + 1) & m_mask; m_slots[at].hash != 0; at = (at + 1) & m_mask) {
            const std::size_t fromHome = (at - home(m_slots[at].hash)) & m_mask;
            const std::size_t fromGap = (at - gap) & m_mask;
            if (fromHome >= fromGap) {
                m_slots[gap] = std::move(m_slots[at]);
                gap = at;
            }
        }
        Slot& emptied = m_slots[gap];
        emptied.key = QString();
        emptied.value = T();
        emptied.hash = 0;
        --m_size;
    }

    void rehash(std::size_t slotCount)
    {
        std::vector<Slot> old(slotCount);
        old.swap(m_slots);
        m_mask = slotCount - 1;
        int bits = 0;
        while ((std::size_t(1) << bits) < slotCount)
            ++bits;
        m_shift = 32 - bits;
        m_limit = limitFor(slotCount);
        for (Slot& entry : old) {
            if (entry.hash == 0)
                continue;
            std::size_t at = home(entry.hash);
            while (m_slots[at].hash != 0)
                at = (at + 1) & m_mask;
            m_slots[at] = std::move(entry);
        }
    }

    std::vector<Slot> m_slots;
    int m_size = 0;
    std::size_t m_limit = 0;
    std::size_t m_mask = 0;
    int m_shift = 32;
};

} // namespace vortelan
