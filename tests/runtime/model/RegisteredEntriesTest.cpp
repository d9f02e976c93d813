#include "runtime/model/RegisteredEntries.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

RegisteredEntry entry(int id, int index = -1, std::uint8_t flags = 0)
{
    RegisteredEntry made;
    made.id = std::int16_t(id);
    made.index = index;
    made.flags = flags;
    return made;
}

std::vector<int> ids(const RegisteredEntries& entries)
{
    std::vector<int> result;
    for (const RegisteredEntry& e : entries.entries())
        result.push_back(e.id);
    return result;
}

} // namespace

TEST(RegisteredEntries, SequencesKeepTheirOrderWhetherSharedOrDiverging)
{
    RegisteredEntries first;
    RegisteredEntries second;
    RegisteredEntries other;
    EXPECT_TRUE(first.isEmpty());
    for (int id : {5, 7, 5})
        first.append(entry(id, id == 5 ? 1 : -1, id == 7 ? RegisteredEntry::ReadOnly : 0));
    // The same steps, then a different one: the common part is shared and both stay whole.
    for (int id : {5, 7, 9})
        second.append(entry(id, id == 5 ? 1 : -1, id == 7 ? RegisteredEntry::ReadOnly : 0));
    for (int id : {7, 5})
        other.append(entry(id));
    EXPECT_EQ(ids(first), (std::vector<int>{5, 7, 5}));
    EXPECT_EQ(ids(second), (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(ids(other), (std::vector<int>{7, 5}));

    // The first match in the order of registration, even where a later entry matches too.
    const RegisteredEntry* found = first.first([](const RegisteredEntry& e) { return e.id == 5; });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, first.first([](const RegisteredEntry& e) { return e.index == 1; }));
    EXPECT_TRUE(first.first([](const RegisteredEntry& e) { return e.id == 7; })->isReadOnly());
    EXPECT_EQ(first.first([](const RegisteredEntry& e) { return e.id == 9; }), nullptr);
}

TEST(RegisteredEntries, RemovingTakesTheNewestMatchAndKeepsTheRestInOrder)
{
    // Short and long tails after the entry taken out: one mends the shared path, the other
    // continues in a list of its own.
    for (const int tail : {0, 3, 100}) {
        RegisteredEntries entries;
        RegisteredEntries untouched;
        std::vector<int> expected;
        for (int id = 1; id <= 3 + tail; ++id) {
            entries.append(entry(id));
            untouched.append(entry(id));
            if (id != 3)
                expected.push_back(id);
        }
        RegisteredEntry removed;
        EXPECT_TRUE(entries.removeNewest([](const RegisteredEntry& e) { return e.id == 3; }, removed)) << tail;
        EXPECT_EQ(removed.id, 3);
        EXPECT_FALSE(entries.removeNewest([](const RegisteredEntry& e) { return e.id == 3; }, removed)) << tail;
        entries.append(entry(1000));
        expected.push_back(1000);
        EXPECT_EQ(ids(entries), expected) << tail;
        EXPECT_EQ(ids(untouched).size(), std::size_t(3 + tail));
    }

    RegisteredEntries entries;
    for (int id : {1, 2, 1})
        entries.append(entry(id, id));
    RegisteredEntry removed;
    ASSERT_TRUE(entries.removeNewest([](const RegisteredEntry& e) { return e.id == 1; }, removed));
    EXPECT_EQ(ids(entries), (std::vector<int>{1, 2}));
    ASSERT_TRUE(entries.removeNewest([](const RegisteredEntry&) { return true; }, removed));
    ASSERT_TRUE(entries.removeNewest([](const RegisteredEntry&) { return true; }, removed));
    EXPECT_TRUE(entries.isEmpty());
}
