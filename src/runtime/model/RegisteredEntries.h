#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace vortelan {

// One property or member function that an object registered by id.
struct RegisteredEntry
{
    enum Flag : std::uint8_t { ReadOnly = 1, Alias = 2, Function = 4 };

    std::int32_t index = -1;
    std::int16_t id = 0;
    std::uint8_t flags = 0;

    bool isFunction() const { return flags & Function; }
    bool isReadOnly() const { return flags & ReadOnly; }
    // Also entered under the key without the property name (list.fruits.2 beside list.fruits.items.2).
    bool hasAlias() const { return flags & Alias; }
    friend bool operator==(const RegisteredEntry& a, const RegisteredEntry& b)
    {
        return a.index == b.index && a.id == b.id && a.flags == b.flags;
    }
};

// What one object registered by id, in order. Every object of a class registers nearly the same
// sequence, and a long script has tens of thousands of objects: the sequence is kept once, in a table
// of the class that the first object to register an entry writes, and an object that registers what
// the table holds only counts how far it got. One that registers something else, or takes an entry
// out again, keeps a list of its own from then on. Entries in a table never change or move, and a
// table only grows, up to the longest sequence an object of the class registered.
class RegisteredEntries
{
public:
    // A deque, so that entries stay where they are while the table grows.
    using Table = std::deque<RegisteredEntry>;

    RegisteredEntries() = default;
    RegisteredEntries(const RegisteredEntries&) = delete;
    RegisteredEntries& operator=(const RegisteredEntries&) = delete;

    // `table` is the one of the object's class; null for an object that shares none.
    void append(Table* table, const RegisteredEntry& entry);
    bool isEmpty() const { return m_own ? m_own->empty() : m_count == 0; }

    // The first entry, in the order of registration, that match accepts; null when none does.
    template <typename Match>
    const RegisteredEntry* first(Match match) const
    {
        if (m_own) {
            for (const RegisteredEntry& entry : *m_own) {
                if (match(entry))
                    return &entry;
            }
            return nullptr;
        }
        for (std::size_t i = 0; i < m_count; ++i) {
            if (match((*m_table)[i]))
                return &(*m_table)[i];
        }
        return nullptr;
    }

    // Every entry in the order of registration.
    std::vector<RegisteredEntry> entries() const;

    // Takes out the newest entry that match accepts into removed; false when none does. Registering
    // a name twice keeps the first registration only, so there is one entry to take.
    template <typename Match>
    bool removeNewest(Match match, RegisteredEntry& removed)
    {
        makeOwn();
        for (auto at = m_own->end(); at != m_own->begin();) {
            --at;
            if (match(*at)) {
                removed = *at;
                m_own->erase(at);
                return true;
            }
        }
        return false;
    }

private:
    void makeOwn();

    const Table* m_table = nullptr;
    // The length of the table's beginning that this object registered.
    std::size_t m_count = 0;
    std::unique_ptr<std::vector<RegisteredEntry>> m_own;
};

} // namespace vortelan
