#include "runtime/model/RegisteredEntries.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace vortelan {

namespace {

// The shared tree: nodes live as long as the program, and each (parent, entry) step is made once.
struct Tree
{
    struct StepKey
    {
        const RegisteredEntries::Node* parent;
        RegisteredEntry entry;
        bool operator==(const StepKey& other) const { return parent == other.parent && entry == other.entry; }
    };
    struct StepHash
    {
        std::size_t operator()(const StepKey& key) const
        {
            std::size_t h = std::hash<const void*>()(key.parent);
            h ^= (std::size_t(std::uint32_t(key.entry.index)) * 0x9E3779B97F4A7C15ull) + (std::size_t(key.entry.id) << 8)
                 + key.entry.flags;
            return h;
        }
    };

    std::mutex mutex;
    std::deque<RegisteredEntries::Node> nodes;
    std::unordered_map<StepKey, const RegisteredEntries::Node*, StepHash> steps;
    // The parent of every first entry.
    RegisteredEntries::Node root;
};

Tree& tree()
{
    static Tree shared;
    return shared;
}

} // namespace

void RegisteredEntries::append(const RegisteredEntry& entry)
{
    if (m_own) {
        m_own->push_back(entry);
        return;
    }
    Tree& shared = tree();
    const Node* parent = m_node ? m_node : &shared.root;
    const Node* next = parent->lastChild.load(std::memory_order_acquire);
    if (!next || !(next->entry == entry)) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        const Tree::StepKey key{parent, entry};
        const auto found = shared.steps.find(key);
        if (found != shared.steps.end()) {
            next = found->second;
        } else {
            shared.nodes.emplace_back();
            Node& made = shared.nodes.back();
            made.entry = entry;
            made.parent = m_node;
            next = &made;
            shared.steps.emplace(key, next);
        }
        parent->lastChild.store(next, std::memory_order_release);
    }
    m_node = next;
}

std::vector<RegisteredEntry> RegisteredEntries::entries() const
{
    if (m_own)
        return *m_own;
    std::vector<RegisteredEntry> result;
    for (const Node* node = m_node; node; node = node->parent)
        result.push_back(node->entry);
    std::reverse(result.begin(), result.end());
    return result;
}

} // namespace vortelan
