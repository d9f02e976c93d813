#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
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

// What one object registered by id, in order. Every object of a class registers the same sequence,
// so the sequences are paths in one tree shared by all objects, and an object holds only the node
// its path has reached: registering costs no allocation once a sequence has been seen, and tens of
// thousands of elements share a few hundred nodes. An object that takes an entry out again keeps a
// list of its own from then on, so removals never grow the tree.
class RegisteredEntries
{
public:
    struct Node
    {
        RegisteredEntry entry;
        const Node* parent = nullptr;
        // The child most recently reached from here: the next object of the class takes the same step.
        mutable std::atomic<const Node*> lastChild{nullptr};
    };

    RegisteredEntries() = default;
    RegisteredEntries(const RegisteredEntries&) = delete;
    RegisteredEntries& operator=(const RegisteredEntries&) = delete;

    void append(const RegisteredEntry& entry);
    bool isEmpty() const { return !m_node && (!m_own || m_own->empty()); }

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
        // The path runs from the newest entry back to the first, so the last match seen is the first.
        const RegisteredEntry* found = nullptr;
        for (const Node* node = m_node; node; node = node->parent) {
            if (match(node->entry))
                found = &node->entry;
        }
        return found;
    }

    // Every entry in the order of registration.
    std::vector<RegisteredEntry> entries() const;

    // Takes out the newest entry that match accepts into removed; false when none does. Registering
    // a name twice keeps the first registration only, so there is one entry to take. The newest is
    // the one to look for: what is taken out is mostly what was registered last, so the search
    // and the mending of the path stay short.
    template <typename Match>
    bool removeNewest(Match match, RegisteredEntry& removed)
    {
        if (m_own) {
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
        std::vector<RegisteredEntry> after;
        const Node* node = m_node;
        for (; node && !match(node->entry); node = node->parent)
            after.push_back(node->entry);
        if (!node)
            return false;
        removed = node->entry;
        m_node = node->parent;
        if (after.size() > kLongestMendedPath) {
            // A long tail goes to a list of this object's own rather than into new shared paths.
            m_own = std::make_unique<std::vector<RegisteredEntry>>(entries());
            m_node = nullptr;
        }
        for (auto entry = after.rbegin(); entry != after.rend(); ++entry)
            append(*entry);
        return true;
    }

private:
    static constexpr std::size_t kLongestMendedPath = 64;

    const Node* m_node = nullptr;
    std::unique_ptr<std::vector<RegisteredEntry>> m_own;
};

} // namespace vortelan
