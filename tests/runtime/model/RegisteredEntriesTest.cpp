/*
 * Exercises a list of registered entries that several objects can hold in common through one
 * Table. The tests append sequences of ids through different objects, read them back with ids(),
 * and use table.size() to tell a step added to the table from one an object keeps to itself.
 * Lookup and removal take a predicate: first() returns the oldest match, removeNewest() the
 * latest. Removing from one object must leave the table and the other objects that use it as they
 * were.
 */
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
    RegisteredEntries::Table table;
    RegisteredEntries first;
    RegisteredEntries same;
    RegisteredEntries longer;
    RegisteredEntries diverging;
    RegisteredEntries other;
    RegisteredEntries unshared;
    EXPECT_TRUE(first.isEmpty());
    // Index and flags follow from the id, so an id repeated in another object gives an equal entry
    // and can match the step in the table.
    const auto append = [&table](RegisteredEntries& entries, std::initializer_list<int> sequence) {
        for (int id : sequence)
            entries.append(&table, entry(id, id == 5 ? 1 : -1, id == 7 ? RegisteredEntry::ReadOnly : 0));
    };
    append(first, {5, 7, 5});
    append(same, {5, 7});
    EXPECT_EQ(table.size(), 3u) << "what the table holds is not entered again";
    append(longer, {5, 7, 5, 8});
    // The same steps, then a different one, or a different one at once.
    append(diverging, {5, 7, 9});
    append(other, {7, 5});
    // The first sequence put in three steps and the 8 of the longer one a fourth. The 9 and the 7
    // differ from the step already stored at their place, so they add nothing.
    EXPECT_EQ(table.size(), 4u) << "what an object registers apart stays with that object";
    // Without a table the object still has to keep its entries in order.
    for (int id : {5, 7})
        unshared.append(nullptr, entry(id));

    EXPECT_EQ(ids(first), (std::vector<int>{5, 7, 5}));
    EXPECT_EQ(ids(same), (std::vector<int>{5, 7}));
    EXPECT_EQ(ids(longer), (std::vector<int>{5, 7, 5, 8}));
    EXPECT_EQ(ids(diverging), (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(ids(other), (std::vector<int>{7, 5}));
    EXPECT_EQ(ids(unshared), (std::vector<int>{5, 7}));

    // The first match in the order of registration, even where a later entry matches too.
    const RegisteredEntry* found = first.first([](const RegisteredEntry& e) { return e.id == 5; });
    ASSERT_NE(found, nullptr);
    // Both entries with id 5 carry index 1, so the two searches must stop at the same element, the
    // one at position 0.
    EXPECT_EQ(found, first.first([](const RegisteredEntry& e) { return e.index == 1; }));
    EXPECT_TRUE(first.first([](const RegisteredEntry& e) { return e.id == 7; })->isReadOnly());
    // The table does hold an 8 after these three steps, put there by the longer sequence. A search
    // must end at the object's own length.
    EXPECT_EQ(first.first([](const RegisteredEntry& e) { return e.id == 8; }), nullptr);
    EXPECT_NE(longer.first([](const RegisteredEntry& e) { return e.id == 8; }), nullptr);
}

TEST(RegisteredEntries, RemovingTakesTheNewestMatchAndKeepsTheRestInOrder)
{
    // The tail is the number of entries behind id 3, so the removed entry is the last one, close
    // to the end or far from it. With 0 the list ends as 1, 2, 1000.
    for (const int tail : {0, 3, 100}) {
        RegisteredEntries::Table table;
        RegisteredEntries entries;
        RegisteredEntries untouched;
        std::vector<int> expected;
        for (int id = 1; id <= 3 + tail; ++id) {
            entries.append(&table, entry(id));
            untouched.append(&table, entry(id));
            if (id != 3)
                expected.push_back(id);
        }
        RegisteredEntry removed;
        EXPECT_TRUE(entries.removeNewest([](const RegisteredEntry& e) { return e.id == 3; }, removed)) << tail;
        EXPECT_EQ(removed.id, 3);
        EXPECT_FALSE(entries.removeNewest([](const RegisteredEntry& e) { return e.id == 3; }, removed)) << tail;
        entries.append(&table, entry(1000));
        expected.push_back(1000);
        EXPECT_EQ(ids(entries), expected) << tail;
        EXPECT_EQ(ids(untouched).size(), std::size_t(3 + tail));
        // Another object of the class still shares the whole sequence.
        RegisteredEntries later;
        for (int id = 1; id <= 3 + tail; ++id)
            later.append(&table, entry(id));
        // The size is still 3 + tail, so neither the removal nor the 1000 appended after it
        // reached the table.
        EXPECT_EQ(table.size(), std::size_t(3 + tail)) << tail;
    }

    RegisteredEntries::Table table;
    RegisteredEntries entries;
    for (int id : {1, 2, 1})
        entries.append(&table, entry(id, id));
    RegisteredEntry removed;
    ASSERT_TRUE(entries.removeNewest([](const RegisteredEntry& e) { return e.id == 1; }, removed));
    // Taking the newest 1 leaves 1, 2; taking the oldest would leave 2, 1.
    EXPECT_EQ(ids(entries), (std::vector<int>{1, 2}));
    ASSERT_TRUE(entries.removeNewest([](const RegisteredEntry&) { return true; }, removed));
    ASSERT_TRUE(entries.removeNewest([](const RegisteredEntry&) { return true; }, removed));
    EXPECT_TRUE(entries.isEmpty());
}
