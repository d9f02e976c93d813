/*
 * Checks that an assignment arriving inside an inserted value is shown and not run, so n keeps its
 * 1.
 */
#include "ExpressionTestSupport.h"

#include <gtest/gtest.h>

using namespace vortelan;

TEST(expression_attributes, InsertedTextIsNeverScannedAgain)
{
    ExpressionWorld world;
    world.values->add(QStringLiteral("n"), ExpressionValue(1));
    // Stored with its quotes, which the expansion leaves out.
    world.values->add(QStringLiteral("t"), ExpressionValue(QStringLiteral("\"<% values.n = 5 %>\"")));
    QHash<QString, Expression*> cache;
    QString out;
    Element::expandEmbeddedExpressions(world.values, QStringLiteral("[<% values.t %>] <% values.n %>"), out, cache);
    EXPECT_EQ(out, QStringLiteral("[<% values.n = 5 %>] 1"));
    EXPECT_EQ(world.values->get(QStringLiteral("n")).toInt64(), 1);
}
