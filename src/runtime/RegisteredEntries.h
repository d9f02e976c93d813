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

    // Takes out every entry that match accepts; true when there was one.
    template <typename Match>
    bool removeIf(Match match)
    {
        std::vector<RegisteredEntry> kept = entries();
        const std::size_t before = kept.size();
        kept.erase(std::remove_if(kept.begin(), kept.end(), match), kept.end());
        if (kept.size() == before)
            return false;
        m_node = nullptr;
        m_own = std::make_unique<std::vector<RegisteredEntry>>(std::move(kept));
        return true;
    }

private:
    const Node* m_node = nullptr;
    std::unique_ptr<std::vector<RegisteredEntry>> m_own;
};

} // namespace vortelan
