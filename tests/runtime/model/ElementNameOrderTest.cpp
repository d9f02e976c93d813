/*
 * Checks sortByName by sorting the same names a second time with std::sort on plain QStrings and
 * expecting equal lists. sortedByOrder wraps the names in NamedElement entries and unwraps them
 * after sorting, while sortedAsText gives the reference order. One test uses chosen edge cases,
 * the other thousands of generated names.
 */
#include "runtime/model/ElementNameOrder.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace vortelan;

namespace {

QStringList sortedByOrder(const QStringList& names)
{
    std::vector<NamedElement> elements;
    // The element pointer is null, so the order has to come from the name alone.
    for (const QString& name : names)
        elements.push_back(NamedElement{name, nullptr});
    sortByName(elements);
    QStringList sorted;
    for (const NamedElement& entry : elements)
        sorted << entry.lower;
    return sorted;
}

QStringList sortedAsText(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Undefined elements are parsed in this order, so it must be the text order: names that share long
// beginnings, names that begin others, units above the Latin range and surrogates, a name holding a
// 0 unit, and one empty name.
TEST(ElementNameOrder, OrdersAsTheTextsCompare)
{
    const QChar zero(ushort(0));
    // Text order goes by UTF-16 unit. A digit sorts before '_', so t41600_response comes before
    // t4160_response. The surrogates of U+1F600 start at 0xD83D and sort before 0xFFFF, although
    // the code point is higher.
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("one")},
        {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("response.trial_t804_response"), QStringLiteral("response.trial_t48_response"),
         QStringLiteral("response.trial_t4160_response"), QStringLiteral("response.trial_t41600_response"),
         QStringLiteral("response.trial_t41601_response"), QStringLiteral("response.trial_t4_response"),
         QStringLiteral("response.trial_t")},
        {QStringLiteral("counter.x"), QStringLiteral("counter.x1234a"), QStringLiteral("counter.x1234b"),
         QStringLiteral("counter.x1234"), QStringLiteral("counter.x123")},
        {QStringLiteral("list.\u00e9t\u00e9"), QStringLiteral("list.ete"), QStringLiteral("list.\u4e2d"),
         QStringLiteral("list.\U0001F600"), QStringLiteral("list.\uffff"), QStringLiteral("list.z")},
        {QStringLiteral("a") + zero + QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a") + zero,
         QStringLiteral("a") + zero + QStringLiteral("a")},
        {QString(), QStringLiteral("x"), QStringLiteral("")},
    };
    for (const QStringList& names : cases)
        EXPECT_EQ(sortedByOrder(names), sortedAsText(names)) << names.join(QLatin1Char('|')).toStdString();
}

TEST(ElementNameOrder, OrdersManyGeneratedNamesAsTheTextsCompare)
{
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const QStringList prefixes = {QStringLiteral("response.trial_t"), QStringLiteral("counter.text_x"),
                                  QStringLiteral("response.trial_")};
    QStringList names;
    for (int i = 0; i < 5000; ++i) {
        QString name = prefixes.at(int(random() % prefixes.size()));
        // One to six digits follow the prefix. Short numbers make repeated names likely, and names
        // that begin other names as well.
        const int digits = 1 + int(random() % 6);
        for (int d = 0; d < digits; ++d)
            name += QChar(ushort('0' + random() % 10));
        if (random() % 3 == 0)
            name += QStringLiteral("_response");
        names << name;
    }
    EXPECT_EQ(sortedByOrder(names), sortedAsText(names));
}
