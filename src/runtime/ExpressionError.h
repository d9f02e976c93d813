#pragma once

#include <QString>

namespace vortelan {

// Error codes of the expression language, returned by evaluation, by PropertyBag::callFunction and by
// function evaluators. The numbers are shown to script authors with their texts; keep both.
enum ExpressionError : int {
    ExpressionOk = 0,
    ExpressionItemNotFound = 3,
    ExpressionUnknownFunction = 15,
    ExpressionInvalidArgument = 16,
    ExpressionWrongArgumentCount = 17,
};

inline QString expressionErrorText(int code)
{
    switch (code) {
    case ExpressionOk:
        return QString();
    case ExpressionItemNotFound:
        return QStringLiteral("Item not found.");
    case ExpressionUnknownFunction:
        return QStringLiteral("Expression contains an unknown function.");
    case ExpressionInvalidArgument:
        return QStringLiteral("An argument with an invalid value was passed to a function.");
    case ExpressionWrongArgumentCount:
        return QStringLiteral("Expression contains the wrong number of arguments in a function call.");
    default:
        // Seam: the other codes arrive with the expression language.
        return QStringLiteral("Expression error %1.").arg(code);
    }
}

} // namespace vortelan
