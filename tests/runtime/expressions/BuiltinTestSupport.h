#pragma once

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Function.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>

// A Script with its properties and built-in functions registered, and the messages it posts.
struct BuiltinWorld
{
    struct Call
    {
        int code = -1;
        vortelan::ExpressionValue result;
    };

    BuiltinWorld() { script->registerProperties(); }
    ~BuiltinWorld() { script.reset(); }

    // Calls the function registered under name with the arguments, as the evaluator would; the result
    // holder starts as given, so that a value left over would show.
    Call call(const char* name, std::initializer_list<vortelan::ExpressionValue> arguments,
              const vortelan::ExpressionValue& before = vortelan::ExpressionValue(QStringLiteral("stale")))
    {
        Call call;
        call.result = before;
        vortelan::Function* function = script->functionMap.value(QString::fromLatin1(name));
        EXPECT_NE(function, nullptr) << name;
        if (function)
            call.code = function->evaluate(nullptr, nullptr, QList<vortelan::ExpressionValue>(arguments), call.result);
        return call;
    }

    // Evaluates a text of the language; ok says whether the expression succeeded.
    vortelan::ExpressionValue evaluate(const QString& text, bool* ok = nullptr, vortelan::PropertyBag* owner = nullptr)
    {
        vortelan::ExpressionValue result;
        const bool succeeded = (new vortelan::Expression(owner, text, -1))->evaluate(result);
        if (ok)
            *ok = succeeded;
        return result;
    }

    testsupport::MessageRecorder recorder;
    std::unique_ptr<vortelan::Script> script = std::make_unique<vortelan::Script>();
};

inline vortelan::ExpressionValue number(double value)
{
    return vortelan::ExpressionValue(value);
}

inline vortelan::ExpressionValue integer(int value)
{
    return vortelan::ExpressionValue(value);
}

inline vortelan::ExpressionValue text(const char* value)
{
    return vortelan::ExpressionValue(QString::fromUtf8(value));
}
