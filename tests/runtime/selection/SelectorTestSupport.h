#pragma once

#include "runtime/selection/Counter.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/selection/List.h"
#include "runtime/model/Property.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A Script in which counters and lists are made with generators of known seeds, and the messages it
// posts.
struct SelectorWorld
{
    SelectorWorld() { script->registerProperties(); }
    ~SelectorWorld() { script.reset(); }

    // A script counter over the given texts, in a mode, at rate always, from a generator of that seed.
    vortelan::Counter* counter(const QString& name, const QStringList& values, int mode, quint32 seed = 5489)
    {
        const vortelan::RandomGenerator::TestSeedScope seeds({seed});
        auto* made = new vortelan::Counter(name, QString());
        made->setSelectionMode(mode);
        made->setSelectionRate(vortelan::Selector::RateAlways);
        for (const QString& value : values)
            made->appendValue(vortelan::ExpressionValue(value));
        return made;
    }

    // A script list of item expressions (as written in /items), random without replacement, rate always.
    vortelan::List* list(const QString& name, const QStringList& items, quint32 seed = 5489)
    {
        const vortelan::RandomGenerator::TestSeedScope seeds({seed});
        auto* made = new vortelan::List(name, QString());
        made->setSelectionRate(vortelan::Selector::RateAlways);
        for (const QString& item : items)
            made->addItem(new vortelan::Expression(made, item, -1), false);
        return made;
    }

    // A counter or list defined by the body of its definition and parsed as the build does, with
    // the generator of that seed; its messages are collected.
    template <typename Kind>
    Kind* defined(const QString& name, const QString& body, quint32 seed = 5489)
    {
        const vortelan::RandomGenerator::TestSeedScope seeds({seed});
        auto* made = new Kind(name, QString());
        script->isBuilding = true;
        made->setDefinition(body, 0, body.size());
        made->parse();
        script->isBuilding = false;
        return made;
    }

    // n selections, as texts.
    static QStringList draw(vortelan::Selector* selector, int n)
    {
        QStringList drawn;
        for (int i = 0; i < n; ++i)
            drawn << selector->selectNext(false).toString();
        return drawn;
    }

    // The value of a property of the Script's map, read as an expression would.
    vortelan::ExpressionValue read(const QString& fullName)
    {
        vortelan::Property* property = script->findProperty(fullName, nullptr);
        EXPECT_NE(property, nullptr) << fullName.toStdString();
        return property ? property->getValue() : vortelan::ExpressionValue();
    }

    vortelan::ExpressionValue evaluate(const QString& text, vortelan::PropertyBag* owner = nullptr)
    {
        vortelan::ExpressionValue result;
        (new vortelan::Expression(owner, text, -1))->evaluate(result);
        return result;
    }

    // The texts of the messages an element collected while the Script built.
    static QStringList collected(const vortelan::Element* element)
    {
        QStringList lines;
        for (const vortelan::DiagnosticMessage& message : element->messages)
            lines << message.attributeName() + QLatin1String(": ") + message.text();
        return lines;
    }

    testsupport::MessageRecorder recorder;
    std::unique_ptr<vortelan::Script> script = std::make_unique<vortelan::Script>();
};
