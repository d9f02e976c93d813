#pragma once

#include <QString>

namespace vortelan {

// Error codes of the expression language, returned by compilation, evaluation, PropertyBag::callFunction
// and function evaluators. Script authors see the numbers' texts; both are fixed.
enum ExpressionError : int {
    ExpressionOk = 0,
    ExpressionNullPointer = 1,
    ExpressionItemNotFound2 = 2,
    ExpressionItemNotFound = 3,
    ExpressionInvalidCharacters = 4,
    ExpressionParsedUnsuccessfully = 5,
    ExpressionParsedAlready = 6,
    ExpressionEmpty = 7,
    ExpressionMissingParenthesis = 8,
    ExpressionUnmatchedParenthesis = 9,
    ExpressionUnmatchedQuote = 10,
    ExpressionUnmatchedBracket = 11,
    ExpressionSyntaxError = 12,
    ExpressionMissingSemicolon = 13,
    ExpressionInvalidIdentifier = 14,
    ExpressionUnknownFunction = 15,
    ExpressionInvalidArgument = 16,
    ExpressionWrongArgumentCount = 17,
    ExpressionInvalid = 18,
    ExpressionAssignmentFailed = 19,
    ExpressionOutOfRange = 20,
    ExpressionDivisionByZero = 21,
    ExpressionVariableListUndefined = 22,
    ExpressionBroken = 23,
    ExpressionUnknownName = 24,
    ExpressionInvalidEscape = 25,
    ExpressionMissingOpenBrace = 26,
    ExpressionMissingCloseBrace = 27,
    ExpressionCloseBraceInParentheses = 28,
    ExpressionOpenParenthesisInBraces = 29,
    ExpressionCloseParenthesisInBraces = 30,
    ExpressionReadOnlyAssignment = 31,
    ExpressionRecursesInfinitely = 32,
    ExpressionUnknownError = 33,
    // A text or a chain of expressions reading one another deeper than can be followed, though
    // nothing in it need recurse.
    ExpressionNestsTooDeeply = 34,
};

// The text of a code; codes outside the table are "Unknown error.".
const char* expressionErrorMessage(int code);

inline QString expressionErrorText(int code)
{
    return QString::fromLatin1(expressionErrorMessage(code));
}

} // namespace vortelan
