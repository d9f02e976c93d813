/*
 * Implements the built-in text functions that scripts call from expressions. Apart from the small
 * helpers at the top, the functions share one contract: check the argument count, write the value
 * into the result and return an error code, leaving the result untouched when the count is wrong.
 * Most are short wrappers over QString, with the trimming variants sharing one helper. The
 * function that evaluates a text as an expression also keeps state: it reuses compiled expressions
 * through a map in the current Script and tracks the running ones in a file-wide set.
 */
#include "runtime/expressions/BuiltinFunctions.h"

#include "platform/system/StackRoom.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/base/ScopedRefCount.h"
#include "runtime/model/Script.h"

#include <QSet>

#include <cstdint>
#include <limits>

namespace vortelan {
namespace builtin {

namespace {

using Arguments = QList<ExpressionValue>;

// QList::at needs a valid index, so callers check the argument count before they come here.
QString textOf(const Arguments& arguments, int index)
{
    return arguments.at(index).toString();
}

bool containsCaseless(const QString& characters, QChar c)
{
    return characters.contains(c, Qt::CaseInsensitive);
}

// The second argument is a set of characters, not a prefix or suffix, and case is ignored:
// "xxabcX" with "x" moves begin to 2 and end to 5, giving "abc". An empty set strips nothing.
int trimmed(const Arguments& arguments, ExpressionValue& result, bool left, bool right)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const QString text = textOf(arguments, 0);
    const QString characters = textOf(arguments, 1);
    int begin = 0;
    int end = text.size();
    // The bounds test comes first so that at() is never asked for a position outside the text. If
    // every character is stripped here, begin meets end and the right-hand loop does not run.
    while (left && begin < end && containsCaseless(characters, text.at(begin)))
        ++begin;
    while (right && end > begin && containsCaseless(characters, text.at(end - 1)))
        --end;
    result.setString(text.mid(begin, end - begin));
    return ExpressionOk;
}

// QString::mid's rule for any 64-bit start and length (a negative length takes the rest), without
// narrowing them to int first.
QString middle(const QString& text, std::int64_t start, std::int64_t length)
{
    const std::int64_t size = text.size();
    if (start >= size)
        return QString();
    if (start < 0) {
        // The two have opposite signs here, so the sum cannot overflow. Positions before the text
        // use up length: "hello" with start -2 and length 4 leaves 2 characters, "he".
        if (length < 0 || length + start >= size)
            return text;
        if (length + start <= 0)
            return QString();
        return text.left(int(length + start));
    }
    // Comparing with size - start, rather than adding start to length, avoids overflow for huge
    // lengths. "hello" with start 3 and length 10 has 2 characters left, so the rest, "lo", is
    // taken.
    if (length < 0 || length >= size - start)
        return text.mid(int(start));
    return text.mid(int(start), int(length));
}

// Expressions of call sites whose evaluation is under way: their text must not change beneath them.
QSet<Expression*> evaluationsUnderWay;

} // namespace

int length(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    result.setInt(textOf(arguments, 0).size());
    return ExpressionOk;
}

int tolower(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    result.setString(textOf(arguments, 0).toLower());
    return ExpressionOk;
}

int toupper(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    result.setString(textOf(arguments, 0).toUpper());
    return ExpressionOk;
}

int concat(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    result.setString(textOf(arguments, 0) + textOf(arguments, 1));
    return ExpressionOk;
}

// Only whitespace starts a new word, and the other letters keep their case: "o'neil mCD" becomes
// "O'neil MCD".
int capitalize(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    QString text = textOf(arguments, 0);
    bool wordStart = true;
    for (QChar& c : text) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart && c.isLetter())
            c = c.toUpper();
        // Any non-space character ends the word start, even one that is no letter, so "3rd" stays
        // as it is.
        wordStart = false;
    }
    result.setString(text);
    return ExpressionOk;
}

// Gives the zero-based position of the first match, or -1 when there is none: "banana" with "na"
// gives 2. Case matters here, unlike in startswith and endswith.
int search(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    result.setInt(textOf(arguments, 0).indexOf(textOf(arguments, 1), 0, Qt::CaseSensitive));
    return ExpressionOk;
}

// Inserted text is not searched again, so replacing "a" with "aa" in "aaa" ends at six letters.
int replaceall(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 3)
        return ExpressionWrongArgumentCount;
    QString text = textOf(arguments, 0);
    text.replace(textOf(arguments, 1), textOf(arguments, 2), Qt::CaseSensitive);
    result.setString(text);
    return ExpressionOk;
}

int contains(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    result.setBool(textOf(arguments, 0).contains(textOf(arguments, 1), Qt::CaseSensitive));
    return ExpressionOk;
}

int substring(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 3)
        return ExpressionWrongArgumentCount;
    const QString text = textOf(arguments, 0);
    result.setString(middle(text, arguments.at(1).toInt64(), arguments.at(2).toInt64()));
    return ExpressionOk;
}

int startswith(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    result.setBool(textOf(arguments, 0).startsWith(textOf(arguments, 1), Qt::CaseInsensitive));
    return ExpressionOk;
}

int endswith(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    result.setBool(textOf(arguments, 0).endsWith(textOf(arguments, 1), Qt::CaseInsensitive));
    return ExpressionOk;
}

int trim(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    return trimmed(arguments, result, true, true);
}

int trimleft(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    return trimmed(arguments, result, true, false);
}

int trimright(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    return trimmed(arguments, result, false, true);
}

int format(Expression*, ExpressionNode*, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    QString text;
    const int code = formatValue(textOf(arguments, 0), arguments.at(1), text);
    // The formatter's own error code is passed on, and the result is cleared so that no earlier
    // value remains in it.
    if (code != ExpressionOk) {
        result.clear();
        return code;
    }
    result.setString(text);
    return ExpressionOk;
}

// Compile errors are returned as this call's error, while a failure during evaluation is not.
int evaluate(Expression* expression, ExpressionNode* node, const Arguments& arguments, ExpressionValue& result)
{
    if (arguments.size() != 1)
        return ExpressionWrongArgumentCount;
    result.clear();

    // setText compares the incoming text with its stored, trimmed one before trimming, so
    // untrimmed text would look changed and be compiled again on every call.
    const QString text = textOf(arguments, 0).trimmed();
    PropertyBag* owner = expression ? expression->owner() : nullptr;
    Script* script = currentScript;

    // A call site keeps the expression it made while its text stays the same, so calling it again
    // does not add another expression to the Script's list.
    Expression* compiled = script && node ? script->evaluateCallSites.value(node) : nullptr;
    // A tree compiled anew can place its call node where a deleted one was.
    if (compiled && compiled->owner() != owner)
        compiled = nullptr;
    // Compiling deletes the old tree, which the outer evaluation is still walking. The extra
    // expression is not entered in the map, so the call site keeps its first one.
    if (compiled && evaluationsUnderWay.contains(compiled)) {
        // The call site is re-entered from within its own evaluation: that one keeps its tree.
        compiled = new Expression(owner, text, -1);
    } else if (compiled) {
        // The compiled flag is dropped only if the text differs or is empty; otherwise the
        // existing tree is used again.
        compiled->setText(text);
    } else {
        compiled = new Expression(owner, text, -1);
        if (script && node)
            script->evaluateCallSites.insert(node, compiled);
    }

    // Compiling a text recurses as its nesting does: not where the stack is nearly used up.
    if (!compiled->isCompiled() && platform::stackRoomLeft() < Expression::minimumStackRoom())
        return ExpressionNestsTooDeeply;
    // A text that already failed to compile gives its stored error again without another parse.
    const int code = compiled->isCompiled() ? compiled->compileError() : compiled->compile();
    if (code != ExpressionOk)
        return code;
    // A re-entered call works on an expression of its own, so each insert is matched by exactly
    // one remove.
    evaluationsUnderWay.insert(compiled);
    // A failed evaluation is reported by the expression itself; the call still succeeds.
    compiled->evaluate(result);
    evaluationsUnderWay.remove(compiled);
    // A nesting limit met inside still fails the caller: Expression::evaluateNode compares the
    // count of limits met before and after, whatever code is returned here.
    return ExpressionOk;
}

} // namespace builtin
} // namespace vortelan
