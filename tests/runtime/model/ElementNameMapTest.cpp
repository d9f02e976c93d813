/*
 * Runs the same list of operations against ElementNameMap and against Model, a std::map keyed by
 * lower-cased names, and compares the two. Each case builds a vector of Op, and the two apply
 * functions turn one Op into a call and an int answer, so the answers compare directly.
 * expectSameContents then compares the whole contents, after every operation or once at the end of
 * the case. A separate test looks at capacity alone.
 */
#include "runtime/model/ElementNameMap.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

using namespace vortelan;

namespace {

struct Op
{
    enum Kind { Insert, InsertIfAbsent, InsertWithQualified, Remove, Take, Reserve, Clear };

    Op(Kind kind, const QString& key, int value = 0, const QString& qualified = QString())
        : kind(kind), key(key), value(value), qualified(qualified)
    {
    }

    Kind kind;
    QString key;
    // For Reserve this is the room asked for; Remove, Take and Clear ignore it.
    int value;
    QString qualified;
};

// What the map must hold: the same operations on an ordered map of lower-cased keys.
class Model
{
public:
    // The answer the map must give to the operation (the boolean, count or value it returns).
    int apply(const Op& op)
    {
        const QString lower = op.key.toLower();
        switch (op.kind) {
        case Op::Insert:
            m_entries[lower] = op.value;
            return 0;
        case Op::InsertIfAbsent:
            return enterOnce(lower, op.value);
        case Op::InsertWithQualified:
            // The plain name decides: if it is empty or taken, the qualified name is not entered
            // either. Once it is accepted, the qualified name is assigned and so overwrites an
            // older entry.
            if (!enterOnce(lower, op.value))
                return 0;
            m_entries[op.qualified.toLower()] = op.value;
            return 1;
        case Op::Remove:
            return int(m_entries.erase(lower));
        case Op::Take: {
            const auto at = m_entries.find(lower);
            // A missing key answers 0, so the map under test has to return 0 for it too.
            if (at == m_entries.end())
                return 0;
            const int taken = at->second;
            m_entries.erase(at);
            return taken;
        }
        case Op::Reserve:
            return 0;
        case Op::Clear:
            m_entries.clear();
            return 0;
        }
        return 0;
    }

    const std::map<QString, int>& entries() const { return m_entries; }

private:
    // Returns 1 if the key was entered, 0 if it is empty or already present; a refusal leaves the
    // stored value alone.
    int enterOnce(const QString& lower, int value)
    {
        if (lower.isEmpty() || m_entries.count(lower))
            return 0;
        m_entries[lower] = value;
        return 1;
    }

    std::map<QString, int> m_entries;
};

// Must stay in step with Model::apply: calls without an answer give 0 here as there, and a yes or
// no answer becomes 1 or 0.
int apply(ElementNameMap<int>& map, const Op& op)
{
    switch (op.kind) {
    case Op::Insert:
        map.insert(op.key, op.value);
        return 0;
    case Op::InsertIfAbsent:
        return map.insertIfAbsent(op.key, op.value);
    case Op::InsertWithQualified:
        return map.insertWithQualified(op.key, op.qualified, op.value);
    case Op::Remove:
        return map.remove(op.key);
    case Op::Take:
        return map.take(op.key);
    case Op::Reserve:
        map.reserve(op.value);
        return 0;
    case Op::Clear:
        map.clear();
        return 0;
    }
    return 0;
}

// Every key is found under another case, nothing else is, and iteration visits each entry once.
void expectSameContents(const ElementNameMap<int>& map, const Model& model, const QStringList& probes)
{
    // A wrong size ends only this function; the caller notices the failure through HasFailure.
    ASSERT_EQ(map.size(), int(model.entries().size()));
    EXPECT_EQ(map.isEmpty(), model.entries().empty());
    EXPECT_GE(map.capacity(), map.size());
    for (const auto& entry : model.entries()) {
        // The model's keys are lower case, so asking in upper case proves that lookups fold case.
        // valueLower is given the key already lowered.
        EXPECT_TRUE(map.contains(entry.first.toUpper())) << entry.first.toStdString();
        EXPECT_EQ(map.value(entry.first.toUpper()), entry.second) << entry.first.toStdString();
        EXPECT_EQ(map.valueLower(entry.first), entry.second) << entry.first.toStdString();
    }
    for (const QString& probe : probes) {
        if (!model.entries().count(probe.toLower())) {
            EXPECT_FALSE(map.contains(probe)) << probe.toStdString();
            EXPECT_EQ(map.value(probe, -1), -1) << probe.toStdString();
        }
    }

    // emplace reports false for a key seen before, which is how a slot visited twice shows up.
    std::map<QString, int> visited;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        EXPECT_TRUE(visited.emplace(it.key(), it.value()).second) << "visited twice: " << it.key().toStdString();
    EXPECT_EQ(visited, model.entries());
    int values = 0;
    for (int value : map) {
        (void)value;
        ++values;
    }
    EXPECT_EQ(values, map.size());
    QStringList keys = map.keys();
    // The map promises no order of iteration, so both key lists are compared sorted; std::map
    // already yields its keys in that order.
    keys.sort();
    QStringList expected;
    for (const auto& entry : model.entries())
        expected.append(entry.first);
    EXPECT_EQ(keys, expected);
}

// Names like those of a long script: a type, a point and a numbered name, in mixed case.
QString numberedName(int i)
{
    // For example, 5 gives "text.S5". The number keeps names distinct even after lower-casing.
    static const char* const kinds[] = {"Trial.T", "text.S", "LIST.l", "block.b"};
    return QLatin1String(kinds[i % 4]) + QString::number(i);
}

std::vector<Op> manyKeys(int count)
{
    std::vector<Op> ops;
    // Values start at 1, so no stored value equals the 0 that stands for a take that found
    // nothing.
    for (int i = 0; i < count; ++i)
        ops.push_back({Op::InsertIfAbsent, numberedName(i), i + 1});
    return ops;
}

// A few keys in a small table, so that runs of neighbouring slots form, and a fixed pseudo-random
// sequence of entering and removing them in the middle of those runs.
std::vector<Op> churn(int keys, int steps)
{
    std::vector<Op> ops;
    std::uint32_t state = 12345;
    for (int step = 0; step < steps; ++step) {
        // Unsigned arithmetic wraps, so the sequence is the same on every run. Key and kind come
        // from different shifts of the state. With 5 keys the first state is 3554416254, which
        // gives key 1 and Remove, on a map that is still empty.
        state = state * 1103515245u + 12345u;
        const int key = int((state >> 16) % std::uint32_t(keys));
        const Op::Kind kind = (state >> 8) % 3 == 0 ? Op::Remove : ((state >> 8) % 3 == 1 ? Op::Take : Op::Insert);
        ops.push_back({kind, QStringLiteral("Key%1").arg(key), step + 1});
    }
    return ops;
}

} // namespace

TEST(ElementNameMap, BehavesAsAMapOfLowerCasedNames)
{
    struct Case
    {
        const char* name;
        // Called when the case runs, so the long lists are not all built up front.
        std::function<std::vector<Op>()> ops;
        // Check after every operation, not only at the end.
        bool checkEachStep = false;
    };
    const Case cases[] = {
        {"keys match without case",
         [] { return std::vector<Op>{{Op::Insert, "Fix", 1}, {Op::Insert, "TEXT.Cue", 2}, {Op::Insert, "fIX", 3}}; }},
        {"the first insert keeps a key; an empty key is refused",
         [] {
             return std::vector<Op>{{Op::InsertIfAbsent, "Cue", 1}, {Op::InsertIfAbsent, "CUE", 2},
                                    {Op::InsertIfAbsent, "", 3}, {Op::InsertIfAbsent, "other", 4}};
         }},
        {"a qualified name is entered only with a free name, and replaces",
         [] {
             // Ends with t1 and trial.t1 both at 1: the second step finds t1 taken and the third
             // has an empty name, so neither trial.x nor trial.empty appears.
             return std::vector<Op>{{Op::Insert, "trial.T1", 9},
                                    {Op::InsertWithQualified, "T1", 1, "trial.T1"},
                                    {Op::InsertWithQualified, "t1", 2, "trial.x"},
                                    {Op::InsertWithQualified, "", 3, "trial.empty"}};
         }},
        {"remove and take, then enter again",
         [] {
             // The expected answers are 0, 0, 1, 0, 2, 0, 0, 1: each key can be removed or taken
             // once, and is free again afterwards.
             return std::vector<Op>{{Op::Insert, "a", 1}, {Op::Insert, "b", 2},   {Op::Remove, "A", 0},
                                    {Op::Remove, "a", 0}, {Op::Take, "B", 0},     {Op::Take, "b", 0},
                                    {Op::Insert, "A", 3}, {Op::InsertIfAbsent, "B", 4}};
         },
         true},
        {"many keys make the table grow", [] { return manyKeys(5000); }},
        {"growing past a reservation",
         [] {
             std::vector<Op> ops{{Op::Reserve, "", 100}};
             const std::vector<Op> keys = manyKeys(300);
             ops.insert(ops.end(), keys.begin(), keys.end());
             return ops;
         }},
        {"removing every third of many keys",
         [] {
             // Removes 1000 of the 3000 keys and enters 500 of them again with new values, so 2500
             // remain. The other 500 stay among the probes and must not be found.
             std::vector<Op> ops = manyKeys(3000);
             for (int i = 0; i < 3000; i += 3)
                 ops.push_back({Op::Remove, numberedName(i).toUpper(), 0});
             for (int i = 0; i < 3000; i += 6)
                 ops.push_back({Op::InsertIfAbsent, numberedName(i), -i});
             return ops;
         }},
        {"removing within runs of colliding slots", [] { return churn(5, 3000); }, true},
        {"removing within runs in a fuller table", [] { return churn(40, 5000); }, true},
        {"clear empties, and the map is usable again",
         [] {
             // The 50 earlier names are still probed after the clear, so a leftover entry would be
             // noticed.
             std::vector<Op> ops = manyKeys(50);
             ops.push_back({Op::Clear, "", 0});
             ops.push_back({Op::Insert, "Again", 7});
             return ops;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Op> ops = c.ops();
        QStringList probes{QStringLiteral("absent"), QString()};
        // Qualified names are not probed; one entered wrongly shows in the size and in the list of
        // keys.
        for (const Op& op : ops)
            probes.append(op.key);
        probes.removeDuplicates();
        ElementNameMap<int> map;
        Model model;
        for (const Op& op : ops) {
            const int expected = model.apply(op);
            EXPECT_EQ(apply(map, op), expected) << op.kind << " " << op.key.toStdString();
            if (op.kind == Op::Reserve)
                EXPECT_GE(map.capacity(), op.value);
            if (c.checkEachStep)
                expectSameContents(map, model, probes);
            // After a first difference the two maps have diverged, so later answers would mean
            // nothing. This leaves the whole test, including the cases that follow.
            if (testing::Test::HasFailure())
                return;
        }
        expectSameContents(map, model, probes);
    }
}

TEST(ElementNameMap, AReservationSparesGrowing)
{
    ElementNameMap<int> map;
    map.reserve(1000);
    // The capacity may be larger than asked for, so the later checks compare with this value and
    // not with 1000.
    const int capacity = map.capacity();
    EXPECT_GE(capacity, 1000);
    for (int i = 0; i < 1000; ++i)
        map.insert(numberedName(i), i);
    EXPECT_EQ(map.capacity(), capacity);
    // A smaller reservation must not shrink the table.
    map.reserve(10);
    EXPECT_EQ(map.capacity(), capacity);
}
