/*
 * Compiles an expression's text into a tree of ExpressionNode objects and reports the first thing
 * wrong with it. parse() makes a copy without blanks and with one-character keyword markers, and a
 * Compilation then works on ranges of that copy by recursive descent. statements() cuts a range at
 * semicolons, blocks and if chains; segment() scans one piece, and splitSegment() divides it at
 * its loosest operator and sends the parts back to segment(), until operand() makes a leaf of a
 * name or literal. Each level fills the node it is given and returns an error code, so a failure
 * runs straight back to parse(). The placeholder elements are shared by all parsers, while each
 * parser has its own keyword and constant tables, filled on first use.
 */
#include "runtime/expressions/ExpressionParser.h"

#include "platform/system/StackRoom.h"

#include "runtime/model/Element.h"
#include "runtime/expressions/BuiltinFunctions.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/expressions/ExpressionNode.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/selection/Selector.h"
#include "runtime/model/VTExtent.h"

#include <algorithm>
#include <cmath>

namespace vortelan {

namespace {

// The keywords become single marker characters before parsing, so that "else if" is one token.
constexpr ushort markerIf = 17;
// The markers must stay consecutive and in the order of m_keywords, because parse() adds the index
// of the matched keyword to markerIf: "else if" has index 1 and becomes 18.
constexpr ushort markerElseIf = 18;
constexpr ushort markerElse = 19;

// Shared by all parsers and not owned here.
PropertyBag* placeholderTrial = nullptr;
PropertyBag* placeholderBlock = nullptr;
PropertyBag* placeholderExpt = nullptr;

// Accepts the space and the code points 7 to 13, which include tab, line feed and carriage return.
// Other Unicode blanks, such as a no-break space, stay in the text.
bool isBlank(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= 7 && u <= 13);
}

bool isMarker(QChar c, ushort marker)
{
    return c.unicode() == marker;
}

// What a message shows of rewritten text: the keywords in place of their markers.
QString withKeywords(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case markerIf:
            shown += QLatin1String(" if ");
            break;
        case markerElseIf:
            shown += QLatin1String(" else if ");
            break;
        case markerElse:
            shown += QLatin1String(" else ");
            break;
        default:
            shown += c;
        }
    }
    return shown;
}

// Tracks double quotes and tilde escapes while text is scanned left to right; a quote after an
// unconsumed tilde does not open or close a string.
struct QuoteState
{
    bool quoted = false;
    bool escape = false;

    // True when the character was taken by the quoting (a quote, a tilde, or anything inside quotes).
    bool take(QChar c)
    {
        // An escaped quote falls through to the end, where the tilde is used up. In "a~"b" the
        // second quote therefore does not close the string; the third does.
        if (c == QLatin1Char('"') && !escape) {
            quoted = !quoted;
            return true;
        }
        // Toggled, not set, so that in ~~ the second tilde is the escaped character and whatever
        // follows the pair is not escaped.
        if (c == QLatin1Char('~')) {
            escape = !escape;
            return true;
        }
        escape = false;
        return quoted;
    }
};

} // namespace

// One compilation: the rewritten text and the recursive descent over it. Every level that fails
// reports its own part of the text; only the first report of a compilation is shown.
class ExpressionParser::Compilation
{
public:
    Compilation(ExpressionParser& parser, Expression* expression, const QString& text)
        : m_parser(parser), m_expression(expression), m_text(text), m_script(currentScript),
          m_owner(expression->owner())
    {
    }

    // Here and in the methods below, start and end index m_text, and end is not part of the range.
    // depth is passed by value, so siblings do not add to each other's.
    int statements(ExpressionNode* node, int start, int end, int depth);

private:
    // The range includes both braces. In the two methods after this one, next receives the first
    // position after the text they used, and it counts only on success.
    int block(ExpressionNode* node, int start, int end, int depth);
    int ifChain(ExpressionNode* node, int start, int end, int depth, int& next);
    int chainBody(ExpressionNode* body, int start, int end, int depth, int& next);
    // What the top level of a segment holds, found in one scan: the first block and the first pair of
    // parentheses, and where each operator stands, which decides where the segment splits.
    struct SegmentScan
    {
        // The values index first and occurrences, and OperatorCount is the size of both.
        enum Operator {
            Or, And, Equal, NotEqual, LessOrEqual, GreaterOrEqual, Less, Greater, Assign, Not, OperatorCount
        };

        SegmentScan() { std::fill(first, first + OperatorCount, -1); }
        void record(int which, int at);
        // How many levels the tree below the segment has at the least.
        int treeDepth() const;

        int first[OperatorCount];
        int occurrences[OperatorCount] = {};
        int braceOpen = -1;
        int braceClose = -1;
        int parenOpen = -1;
        int parenClose = -1;
        // The last binary "+" or "-", and below it the last "*" or "/". An exponent's sign or a
        // prefix sign is not noted here.
        int lastSign = -1;
        int lastProduct = -1;
        // Looked at only in term(), once there is no binary operator left to split at.
        int firstUnary = -1;
        // The position of the sign in the last "+=" or "-=", not of its "=".
        int lastCompound = -1;
        int signCount = 0;
        int productCount = 0;
        // Each level of brackets and each sign of a run of unary signs or "!" is one more level of the
        // tree below this segment.
        int nesting = 0;
        // The runs in progress while scanning.
        bool afterUnary = false;
        // The lengths of the current runs of prefix signs and of "!", which feed nesting: "---1"
        // gives 3.
        int unaryRun = 0;
        int notRun = 0;
    };

    int segment(ExpressionNode* node, int start, int end, int depth);
    int scanSegment(int start, int end, SegmentScan& scan);
    // Notes the operator at `at`; the position of its last character.
    int scanOperator(int at, int start, int end, bool afterUnary, SegmentScan& scan);
    int splitSegment(ExpressionNode* node, int start, int end, const SegmentScan& scan, int depth);
    // A segment without binary operators at its top: a sign or "!" before the rest, brackets, a call, a name or value.
    int term(ExpressionNode* node, int start, int end, const SegmentScan& scan, int depth);
    int prefix(ExpressionNode* node, int start, int end, OperatorCallback callback, int depth);
    int binary(ExpressionNode* node, int start, int end, int at, int length, OperatorCallback callback, int depth);
    // "=", or with compound "+=" and "-=", at `at`.
    int assignment(ExpressionNode* node, int start, int end, int at, bool compound, int depth);
    int call(ExpressionNode* node, int start, int end, int open, int close, int depth);
    // The functions whose first argument names the element whose items they read or change.
    static bool takesItemTarget(const Function& function);
    void keepSelectorAsTarget(ExpressionNode* argument, const QString& text);
    int operand(ExpressionNode* node, int start, int end);
    Property* assignableProperty(int start, int end, int& code);
    bool isExponentSign(int at, int start) const;
    void fold(ExpressionNode* node);
    bool quotedString(const QString& text, QString& value) const;

    // Only the first report of a parse is kept, so an outer level may call this again with its
    // wider text. qMax covers end < start, since mid() takes a negative length as the rest of the
    // text.
    int fail(int code, int start, int end)
    {
        m_parser.reportError(code, m_expression, m_text.mid(start, qMax(0, end - start)));
        return code;
    }

    ExpressionParser& m_parser;
    Expression* m_expression;
    // Refers to the local copy made in parse(), so a Compilation must not outlive that call.
    const QString& m_text;
    // May be null. Functions are then looked for on the owner only, and operand() accepts just
    // literals and the names that resolveName() knows.
    Script* m_script;
    PropertyBag* m_owner;
};

// Cuts the range at top-level semicolons, blocks and if markers and gives each piece a child of
// its own. In "a=1;b=2;c" the two semicolons end two segments, and the text left after the last
// one becomes the third.
int ExpressionParser::Compilation::statements(ExpressionNode* node, int start, int end, int depth)
{
    // The depth limit bounds the nesting of the tree, the stack check the recursion itself; on a
    // small stack the second may strike first.
    if (++depth > maxCompileDepth || platform::stackRoomLeft() < Expression::stepStackRoom())
        return fail(ExpressionNestsTooDeeply, start, end);
    node->setOperator(evaluateSequence);
    QuoteState quotes;
    int braces = 0;
    int statementStart = start;
    // Where the statement of a block began when an else stands in front of the block.
    int strayElse = -1;
    for (int i = start; i < end; ++i) {
        const QChar c = m_text.at(i);
        if (quotes.take(c))
            continue;
        if (c == QLatin1Char('{')) {
            // Text in front of a block in the same statement is not part of anything, but an else
            // there follows no if body (as in "}; else {"): run as a block of its own, its body would
            // run every time, so it fails as an else without braces does, as an unknown name.
            if (braces == 0) {
                strayElse = -1;
                for (int k = statementStart; k < i && strayElse < 0; ++k) {
                    if (isMarker(m_text.at(k), markerElse) || isMarker(m_text.at(k), markerElseIf))
                        strayElse = statementStart;
                }
                statementStart = i;
            }
            // Open braces count as levels still to come, so deeply nested blocks are refused
            // during this scan, before the recursion enters them.
            if (++braces + depth > maxCompileDepth)
                return fail(ExpressionNestsTooDeeply, start, end);
            continue;
        }
        if (c == QLatin1Char('}')) {
            if (braces == 0)
                return fail(ExpressionUnmatchedBracket, start, end);
            // Only the brace that closes the outermost block ends the statement. Inner ones are
            // dealt with when block() calls statements() for the inside.
            if (--braces == 0) {
                if (strayElse >= 0)
                    return fail(ExpressionUnknownName, strayElse, i + 1);
                const int code = block(node->addChild(), statementStart, i + 1, depth);
                if (code != ExpressionOk)
                    return code;
                statementStart = i + 1;
            }
            continue;
        }
        // Semicolons and if markers inside a block belong to that block.
        if (braces > 0)
            continue;
        if (c == QLatin1Char(';')) {
            // Two semicolons in a row, or one straight after a block, add no node; a node left
            // empty would fail when evaluated.
            if (i > statementStart) {
                const int code = segment(node->addChild(), statementStart, i, depth);
                if (code != ExpressionOk)
                    return code;
            }
            statementStart = i + 1;
        } else if (isMarker(c, markerIf)) {
            int next = end;
            const int code = ifChain(node->addChild(), i, end, depth, next);
            if (code != ExpressionOk)
                return code;
            // ifChain() has read everything up to next, quotes and braces included, so the scan
            // goes on from there. One is taken off i because the loop adds it back.
            statementStart = next;
            i = next - 1;
        }
    }
    if (quotes.quoted)
        return fail(ExpressionUnmatchedQuote, start, end);
    // The last statement needs no semicolon after it.
    if (statementStart < end) {
        const int code = segment(node->addChild(), statementStart, end, depth);
        if (code != ExpressionOk)
            return code;
    }
    if (braces > 0)
        return fail(ExpressionUnmatchedBracket, start, end);
    if (quotes.escape)
        return fail(ExpressionInvalidEscape, start, end);
    // A single statement takes the place of the sequence, which spares a level at each evaluation.
    // Without children the node stays a sequence and gives a default value.
    node->collapse();
    return ExpressionOk;
}

// Passes on what stands between the braces, so "{}" is valid and compiles to a sequence without
// children. statements() raises the depth, not this method.
int ExpressionParser::Compilation::block(ExpressionNode* node, int start, int end, int depth)
{
    if (end - start < 2 || m_text.at(start) != QLatin1Char('{') || m_text.at(end - 1) != QLatin1Char('}'))
        return fail(ExpressionUnmatchedBracket, start, end);
    return statements(node, start + 1, end - 1, depth);
}

// start is at an if marker. Each pass of the loop adds one branch, with the condition as its
// child, unless the marker is an else, and the code to run as its body. That is the layout
// evaluateIfElse() reads.
int ExpressionParser::Compilation::ifChain(ExpressionNode* node, int start, int end, int depth, int& next)
{
    if (++depth > maxCompileDepth || platform::stackRoomLeft() < Expression::stepStackRoom())
        return fail(ExpressionNestsTooDeeply, start, end);
    node->setOperator(evaluateIfElse);
    int pos = start;
    for (;;) {
        const QChar marker = m_text.at(pos);
        ExpressionNode* branch = node->addChild();
        // The branch gets no callback, because evaluateIfElse() looks only at its condition and
        // body and does not evaluate the branch itself.
        branch->kind = ExpressionNode::KindOperator;
        ++pos;
        if (!isMarker(marker, markerElse)) {
            if (pos >= end || m_text.at(pos) != QLatin1Char('('))
                return fail(ExpressionMissingParenthesis, start, end);
            QuoteState quotes;
            int parentheses = 0;
            int close = -1;
            // Finds the parenthesis that closes the condition: in "(f(a))" the count goes 1, 2, 1,
            // 0. A "{" or ";" before that point is refused, so a parenthesis left open does not
            // swallow the body.
            for (int i = pos; i < end && close < 0; ++i) {
                const QChar c = m_text.at(i);
                if (quotes.take(c))
                    continue;
                if (c == QLatin1Char('('))
                    ++parentheses;
                else if (c == QLatin1Char(')') && --parentheses == 0)
                    close = i;
                else if (c == QLatin1Char('{') || c == QLatin1Char(';'))
                    return fail(ExpressionInvalid, start, end);
            }
            if (close < 0) {
                if (quotes.quoted)
                    return fail(ExpressionUnmatchedQuote, start, end);
                if (quotes.escape)
                    return fail(ExpressionInvalidEscape, start, end);
                return fail(ExpressionUnmatchedParenthesis, start, end);
            }
            // An empty condition compiles, because segment() accepts an empty range and leaves the
            // child KindEmpty; the failure comes when the chain is evaluated.
            const int code = segment(branch->addChild(), pos + 1, close, depth);
            if (code != ExpressionOk)
                return code;
            pos = close + 1;
        }
        branch->body = new ExpressionNode;
        // pos is passed both as the start and as the place for next. The start is a copy, so
        // chainBody() may overwrite pos.
        const int code = chainBody(branch->body, pos, end, depth, pos);
        // chainBody() returns some codes without reporting them, and these are reported here with
        // the text of the whole chain. An error already reported deeper down keeps its narrower
        // text.
        if (code != ExpressionOk)
            return fail(code, start, end);
        // An else ends the chain; any other body continues it only when an else follows directly.
        if (isMarker(marker, markerElse) || pos >= end
            || !(isMarker(m_text.at(pos), markerElseIf) || isMarker(m_text.at(pos), markerElse)))
            break;
    }
    next = pos;
    return ExpressionOk;
}

// Compiles a body in one of three forms: a block, a nested if chain, or a single statement up to
// its semicolon. The semicolon is used up with the body, so that in "if(a) b; else c" the chain
// finds the else directly after it.
int ExpressionParser::Compilation::chainBody(ExpressionNode* body, int start, int end, int depth, int& next)
{
    if (start < end && m_text.at(start) == QLatin1Char('{')) {
        QuoteState quotes;
        int braces = 0;
        // The matching brace is found first, because block() needs the exact range and the chain
        // has to know where to go on.
        for (int i = start; i < end; ++i) {
            const QChar c = m_text.at(i);
            if (quotes.take(c))
                continue;
            if (c == QLatin1Char('{')) {
                ++braces;
            } else if (c == QLatin1Char('}') && --braces == 0) {
                next = i + 1;
                return block(body, start, i + 1, depth);
            }
        }
        if (quotes.quoted)
            return ExpressionUnmatchedQuote;
        return ExpressionMissingCloseBrace;
    }
    // A body that is itself a chain takes the elses that follow it: an else belongs to the nearest if.
    if (start < end && isMarker(m_text.at(start), markerIf))
        return ifChain(body, start, end, depth, next);

    QuoteState quotes;
    int braces = 0;
    int stop = end;
    // Braces are counted so that a semicolon inside a block does not end the statement.
    for (int i = start; i < end && stop == end; ++i) {
        const QChar c = m_text.at(i);
        if (quotes.take(c))
            continue;
        if (c == QLatin1Char('{')) {
            ++braces;
        } else if (c == QLatin1Char('}')) {
            if (--braces < 0)
                return ExpressionSyntaxError;
        } else if (c == QLatin1Char(';') && braces == 0) {
            stop = i;
        }
    }
    if (quotes.quoted)
        return ExpressionUnmatchedQuote;
    if (braces > 0)
        return ExpressionMissingCloseBrace;
    // Without a semicolon the body runs to the end of the range, and nothing is left for the chain
    // or its caller.
    next = stop < end ? stop + 1 : end;
    return statements(body, start, stop, depth);
}

// Compiles one piece of text into the node. An empty range succeeds and leaves the node KindEmpty;
// where an operand is required, the caller checks the range itself, as binary() and assignment()
// do.
int ExpressionParser::Compilation::segment(ExpressionNode* node, int start, int end, int depth)
{
    if (end < start)
        return fail(ExpressionSyntaxError, start, end);
    if (end == start)
        return ExpressionOk;
    if (++depth > maxCompileDepth || platform::stackRoomLeft() < Expression::stepStackRoom())
        return fail(ExpressionNestsTooDeeply, start, end);

    SegmentScan scan;
    const int code = scanSegment(start, end, scan);
    if (code != ExpressionOk)
        return code;
    // Text that deep is refused here rather than walked level by level.
    if (depth + scan.treeDepth() > maxCompileDepth)
        return fail(ExpressionNestsTooDeeply, start, end);

    // The scan ran with the semicolon still in the range, but it records no position for one, so
    // its results hold for the shorter range.
    if (m_text.at(end - 1) == QLatin1Char(';') && --end == start)
        return ExpressionOk;
    return splitSegment(node, start, end, scan, depth);
}

// splitSegment() divides comparisons and logical operators at this first position, so "a==b==c"
// becomes a==(b==c). The count serves treeDepth().
void ExpressionParser::Compilation::SegmentScan::record(int which, int at)
{
    if (first[which] < 0)
        first[which] = at;
    ++occurrences[which];
}

int ExpressionParser::Compilation::SegmentScan::treeDepth() const
{
    // Operators of one kind at the top of a segment nest one inside the other, so their number alone
    // says how deep the tree will go.
    int chain = qMax(qMax(signCount, productCount), nesting);
    // The largest count is taken, not the sum, so this is a lower bound: "1+2+3+4" gives 3. Text
    // that passes still meets the check at each level of segment().
    for (int count : occurrences)
        chain = qMax(chain, count);
    return chain;
}

// Walks the range once and hands only characters outside quotes, braces and parentheses to
// scanOperator(). What lies inside brackets is scanned again when the recursion gets there.
int ExpressionParser::Compilation::scanSegment(int start, int end, SegmentScan& scan)
{
    QuoteState quotes;
    int braces = 0;
    int parentheses = 0;
    for (int i = start; i < end; ++i) {
        const QChar c = m_text.at(i);
        // A run of prefix signs lasts only while the signs stand side by side, so the flag is
        // cleared at each character and scanOperator() sets it again.
        const bool wasAfterUnary = scan.afterUnary;
        scan.afterUnary = false;
        if (!wasAfterUnary)
            scan.unaryRun = 0;
        if (c != QLatin1Char('!'))
            scan.notRun = 0;
        if (quotes.take(c))
            continue;
        if (c == QLatin1Char('{')) {
            // A brace inside parentheses is part of an argument or an inner expression, not a
            // block of this segment.
            if (braces == 0 && parentheses == 0 && scan.braceOpen < 0)
                scan.braceOpen = i;
            ++braces;
            scan.nesting = qMax(scan.nesting, braces + parentheses);
            continue;
        }
        if (c == QLatin1Char('}')) {
            if (--braces < 0)
                return fail(ExpressionUnmatchedBracket, start, end);
            if (braces == 0 && parentheses == 0 && scan.braceOpen >= 0 && scan.braceClose < 0)
                scan.braceClose = i;
            continue;
        }
        // Parentheses inside a block are left to that block's own scan and do not change the count
        // here.
        if (braces > 0)
            continue;
        if (c == QLatin1Char('(')) {
            if (parentheses == 0 && scan.parenOpen < 0)
                scan.parenOpen = i;
            ++parentheses;
            scan.nesting = qMax(scan.nesting, braces + parentheses);
            continue;
        }
        if (c == QLatin1Char(')')) {
            if (--parentheses < 0)
                return fail(ExpressionUnmatchedParenthesis, start, end);
            if (parentheses == 0 && scan.parenClose < 0)
                scan.parenClose = i;
            continue;
        }
        if (parentheses > 0)
            continue;
        // Moves past the second character of a two-character operator, so that the "=" of "<=" is
        // not read as an assignment.
        i = scanOperator(i, start, end, wasAfterUnary, scan);
    }
    if (braces > 0)
        return fail(ExpressionUnmatchedBracket, start, end);
    if (quotes.quoted)
        return fail(ExpressionUnmatchedQuote, start, end);
    if (parentheses > 0)
        return fail(ExpressionUnmatchedParenthesis, start, end);
    if (quotes.escape)
        return fail(ExpressionInvalidEscape, start, end);
    return ExpressionOk;
}

int ExpressionParser::Compilation::scanOperator(int at, int start, int end, bool afterUnary, SegmentScan& scan)
{
    const QChar c = m_text.at(at);
    const QChar following = at + 1 < end ? m_text.at(at + 1) : QChar();
    const auto pair = [&](char a, char b) { return c == QLatin1Char(a) && following == QLatin1Char(b); };
    int two = -1;
    if (pair('|', '|'))
        two = SegmentScan::Or;
    else if (pair('&', '&'))
        two = SegmentScan::And;
    else if (pair('=', '='))
        two = SegmentScan::Equal;
    else if (pair('!', '='))
        two = SegmentScan::NotEqual;
    else if (pair('<', '='))
        two = SegmentScan::LessOrEqual;
    else if (pair('>', '='))
        two = SegmentScan::GreaterOrEqual;
    if (two >= 0) {
        scan.record(two, at);
        return at + 1;
    }
    switch (c.unicode()) {
    case '<':
        scan.record(SegmentScan::Less, at);
        break;
    case '>':
        scan.record(SegmentScan::Greater, at);
        break;
    case '!':
        scan.record(SegmentScan::Not, at);
        scan.nesting = qMax(scan.nesting, ++scan.notRun);
        break;
    case '=':
        // A "=" straight after a binary sign makes "+=" or "-=". It is kept out of Assign, because
        // splitSegment() tests that first and would take "a+" as the target.
        if (scan.lastSign >= 0 && scan.lastSign == at - 1)
            scan.lastCompound = scan.lastSign;
        else
            scan.record(SegmentScan::Assign, at);
        break;
    case '*':
    case '/':
        scan.lastProduct = at;
        ++scan.productCount;
        break;
    case '+':
    case '-': {
        if (isExponentSign(at, start))
            break;
        const int assign = scan.first[SegmentScan::Assign];
        // A sign is a prefix at the start, or straight after "=", a binary sign, "*", "/" or
        // another prefix sign. In "1--2" the sign at 1 is binary and the one at 2 a prefix. In
        // "a<-1" the sign is noted as binary, but the comparison splits first, and the sign then
        // starts the right part, where it is found to be a prefix.
        if (at == start || (assign >= 0 && at - 1 == assign) || (scan.lastSign >= 0 && at - 1 == scan.lastSign)
            || (scan.lastProduct >= 0 && at - 1 == scan.lastProduct) || afterUnary) {
            if (scan.firstUnary < 0)
                scan.firstUnary = at;
            scan.afterUnary = true;
            scan.nesting = qMax(scan.nesting, ++scan.unaryRun);
        } else {
            scan.lastSign = at;
            ++scan.signCount;
        }
        break;
    }
    default:
        break;
    }
    return at;
}

int ExpressionParser::Compilation::splitSegment(ExpressionNode* node, int start, int end, const SegmentScan& scan,
                                                 int depth)
{
    // A block goes before all operators, so it is the block that the node receives.
    if (scan.braceOpen >= 0) {
        if (scan.braceClose < 0 || scan.braceClose >= end)
            return fail(ExpressionSyntaxError, start, end);
        return block(node, scan.braceOpen, scan.braceClose + 1, depth);
    }
    // Assignment binds loosest of the operators, so everything to its right is the value: "x=a==b"
    // assigns the outcome of the comparison.
    if (scan.first[SegmentScan::Assign] >= 0)
        return assignment(node, start, end, scan.first[SegmentScan::Assign], false, depth);
    if (scan.lastCompound >= 0)
        return assignment(node, start, end, scan.lastCompound, true, depth);

    // From the loosest binding to the tightest: the first one present splits the segment.
    struct Comparison
    {
        int which;
        int length;
        OperatorCallback callback;
    };
    static const Comparison comparisons[] = {
        {SegmentScan::Or, 2, evaluateOr},
        {SegmentScan::And, 2, evaluateAnd},
        {SegmentScan::Equal, 2, evaluateEqual},
        {SegmentScan::NotEqual, 2, evaluateNotEqual},
        {SegmentScan::Less, 1, evaluateLess},
        {SegmentScan::Greater, 1, evaluateGreater},
        {SegmentScan::LessOrEqual, 2, evaluateLessOrEqual},
        {SegmentScan::GreaterOrEqual, 2, evaluateGreaterOrEqual},
    };
    // Each operator has a level of its own. In "1<2==1" the "==" comes earlier in the table, so
    // this is read as (1<2)==1.
    for (const Comparison& comparison : comparisons) {
        if (scan.first[comparison.which] >= 0)
            return binary(node, start, end, scan.first[comparison.which], comparison.length, comparison.callback,
                          depth);
    }
    // Splitting at the last sign groups from the left: "10-3-2" becomes (10-3)-2 and gives 5.
    // Signs are tried before products, which puts "*" and "/" deeper in the tree, where they bind
    // tighter.
    if (scan.lastSign >= 0) {
        const bool plus = m_text.at(scan.lastSign) == QLatin1Char('+');
        return binary(node, start, end, scan.lastSign, 1, plus ? evaluateAdd : evaluateSubtract, depth);
    }
    // Split at the last one as well: "8/4*2" is (8/4)*2 and gives 4.
    if (scan.lastProduct >= 0) {
        const bool times = m_text.at(scan.lastProduct) == QLatin1Char('*');
        return binary(node, start, end, scan.lastProduct, 1, times ? evaluateMultiply : evaluateDivide, depth);
    }
    return term(node, start, end, scan, depth);
}

// Reached only when there is no binary operator to split at, so a prefix covers just one term:
// "-a*b" was split at the "*" before and is (-a)*b, and "!a==b" is (!a)==b.
int ExpressionParser::Compilation::term(ExpressionNode* node, int start, int end, const SegmentScan& scan, int depth)
{
    if (scan.firstUnary >= 0) {
        if (scan.firstUnary != start)
            return fail(ExpressionUnknownError, start, end);
        // A prefix "+" leaves no node; the rest is compiled into the same one.
        if (m_text.at(start) == QLatin1Char('+'))
            return segment(node, start + 1, end, depth);
        return prefix(node, start, end, evaluateNegate, depth);
    }
    const int notAt = scan.first[SegmentScan::Not];
    if (notAt >= 0) {
        if (notAt != start)
            return fail(ExpressionUnknownError, start, end);
        return prefix(node, start, end, evaluateNot, depth);
    }
    // Parentheses leave no node either, since the shape of the tree holds the grouping. Empty ones
    // fail here, while those of "f()" go to call().
    if (scan.parenOpen == start) {
        if (scan.parenClose < 0 || scan.parenClose >= end || scan.parenClose == scan.parenOpen + 1)
            return fail(ExpressionSyntaxError, start, end);
        return segment(node, scan.parenOpen + 1, scan.parenClose, depth);
    }
    // Text in front of the first parenthesis is taken as a function's name.
    if (scan.parenOpen > start)
        return call(node, start, end, scan.parenOpen, scan.parenClose, depth);
    return operand(node, start, end);
}

// Drops one prefix character and compiles the rest as the only operand. In "--a" the rest starts
// with a prefix again, which nests a second node.
int ExpressionParser::Compilation::prefix(ExpressionNode* node, int start, int end, OperatorCallback callback,
                                           int depth)
{
    node->setOperator(callback);
    const int code = segment(node->addChild(), start + 1, end, depth);
    if (code == ExpressionOk)
        fold(node);
    return code;
}

// The sign of a number's exponent (1e-13, 2.5E+3) belongs to the number, not to an operator.
bool ExpressionParser::Compilation::isExponentSign(int at, int start) const
{
    // In "1e-13" the sign is at 2 and the "e" at 1. The "e" may not be the first character,
    // because a mantissa has to stand before it.
    const int e = at - 1;
    if (e <= start || (m_text.at(e) != QLatin1Char('e') && m_text.at(e) != QLatin1Char('E')))
        return false;
    if (at + 1 >= m_text.size() || !m_text.at(at + 1).isDigit())
        return false;
    int i = e - 1;
    bool digits = false;
    // Walks back over the mantissa, which needs at least one digit: ".e-1" is not taken as a
    // number.
    while (i >= start && (m_text.at(i).isDigit() || m_text.at(i) == QLatin1Char('.'))) {
        digits = digits || m_text.at(i).isDigit();
        --i;
    }
    // The mantissa must stand on its own: "x2e-1" is the name x2e minus 1.
    const bool tokenStart = i < start || !(m_text.at(i).isLetterOrNumber() || m_text.at(i) == QLatin1Char('_'));
    return digits && tokenStart;
}

// An operator over numeric literals gives the same value at every evaluation, so it is computed once here.
// Text is left alone: reading a number from it follows the locale of the moment.
void ExpressionParser::Compilation::fold(ExpressionNode* node)
{
    if (node->kind != ExpressionNode::KindOperator || !isPureOperator(node->callback) || node->children.empty())
        return;
    int height = 0;
    for (const ExpressionNode* child : node->children) {
        if (child->kind != ExpressionNode::KindLiteral)
            return;
        // KindLiteral alone is not enough. Such a node may also hold a placeholder element, or the
        // text that an earlier folded division by zero gave.
        switch (child->value.kind()) {
        case ExpressionValue::KindInteger:
        case ExpressionValue::KindDouble:
        case ExpressionValue::KindExtent:
        case ExpressionValue::KindColor:
            break;
        default:
            return;
        }
        // In "1+2*3" the product folds first and gets height 1; the sum then gets 2, as tall as
        // the tree it replaces.
        height = qMax(height, child->foldedHeight + 1);
    }
    // Computed into a local while the children still exist, since the callback reads them. If it
    // fails, the node stays an operator and the error is left to the evaluation.
    ExpressionValue value;
    if (node->callback(m_expression, node, value) != ExpressionOk)
        return;
    for (ExpressionNode* child : node->children)
        delete child;
    node->children.clear();
    node->callback = nullptr;
    node->kind = ExpressionNode::KindLiteral;
    node->value = value;
    node->foldedHeight = height;
}

int ExpressionParser::Compilation::binary(ExpressionNode* node, int start, int end, int at, int length,
                                           OperatorCallback callback, int depth)
{
    // An operator at either edge lacks an operand. This has to be caught here, because segment()
    // would accept the empty range.
    if (at <= start || at + length >= end)
        return fail(ExpressionSyntaxError, start, end);
    node->setOperator(callback);
    node->addChildren(2);
    int code = segment(node->children[0], start, at, depth);
    if (code != ExpressionOk)
        return code;
    code = segment(node->children[1], at + length, end, depth);
    // Both sides have been folded by now, so constants join from the leaves upwards: for "2*3+1"
    // the sum finds the literals 6 and 1.
    if (code == ExpressionOk)
        fold(node);
    return code;
}

// Takes the whole left side as one property name. code tells an unknown name from a read-only
// property, and in both cases the result is null.
Property* ExpressionParser::Compilation::assignableProperty(int start, int end, int& code)
{
    Property* property = findProperty(m_script, m_text.mid(start, end - start), m_owner);
    if (!property)
        code = ExpressionUnknownName;
    else if (property->isReadOnly())
        code = ExpressionReadOnlyAssignment;
    else
        code = ExpressionOk;
    return code == ExpressionOk ? property : nullptr;
}

int ExpressionParser::Compilation::assignment(ExpressionNode* node, int start, int end, int at, bool compound,
                                               int depth)
{
    const int length = compound ? 2 : 1;
    if (at <= start || at + length >= end)
        return fail(ExpressionSyntaxError, start, end);
    int code = ExpressionOk;
    Property* property = assignableProperty(start, at, code);
    if (!property)
        return fail(code, start, end);
    // An assignment has no children: the property goes to target and the tree of the value to
    // source.
    node->kind = ExpressionNode::KindAssignment;
    node->target = property;
    node->source = new ExpressionNode;
    if (!compound)
        return segment(node->source, at + length, end, depth);
    // "+=" and "-=" assign the target's own value with the right side added or subtracted.
    node->source->setOperator(m_text.at(at) == QLatin1Char('+') ? evaluateAdd : evaluateSubtract);
    // The left operand reads the target property itself. The right side is compiled as one
    // operand, so "x-=1+2" is x-(1+2): with x at 10 that gives 7.
    ExpressionNode* current = node->source->addChild();
    current->kind = ExpressionNode::KindProperty;
    current->value.setProperty(property);
    return segment(node->source->addChild(), at + length, end, depth);
}

int ExpressionParser::Compilation::call(ExpressionNode* node, int start, int end, int open, int close, int depth)
{
    if (close < 0 || close >= end)
        return fail(ExpressionSyntaxError, start, end);
    const QString name = m_text.mid(start, open - start);
    // With a script, the lookup goes through it and is told the owner. Without one, only the
    // owner's own functions can be found.
    Function* function = m_script ? m_script->findFunction(name, m_owner)
                                  : (m_owner ? m_owner->findOwnFunction(name) : nullptr);
    if (!function)
        return fail(ExpressionUnknownFunction, start, end);
    node->kind = ExpressionNode::KindCall;
    node->function = function;
    // Otherwise the loop below would add one empty argument for "f()".
    if (close == open + 1)
        return ExpressionOk;

    QuoteState quotes;
    int nesting = 0;
    int argumentStart = open + 1;
    // The loop includes the closing parenthesis, which ends the last argument as a comma ends the
    // others. Commas in quotes or nested brackets do not count: "f(a,g(b,c))" has two arguments.
    for (int i = open + 1; i <= close; ++i) {
        const QChar c = m_text.at(i);
        if (i < close && quotes.take(c))
            continue;
        if (c == QLatin1Char('(') || c == QLatin1Char('{')) {
            ++nesting;
        } else if (i < close && (c == QLatin1Char(')') || c == QLatin1Char('}'))) {
            --nesting;
        } else if (i == close || (c == QLatin1Char(',') && nesting == 0)) {
            // An argument left out, as in "f(a,,b)", still gets a node, so the ones after it keep
            // their positions.
            ExpressionNode* argument = node->addChild();
            const int code = segment(argument, argumentStart, i, depth);
            if (code != ExpressionOk)
                return code;
            // Has to follow segment(), which decides whether the argument is a selector at all.
            if (node->children.size() == 1 && takesItemTarget(*function))
                keepSelectorAsTarget(argument, m_text.mid(argumentStart, i - argumentStart).trimmed());
            argumentStart = i + 1;
        }
    }
    return ExpressionOk;
}

// Ids are compared for global functions only; a function that is not global gets its first
// argument like the others, as a value.
bool ExpressionParser::Compilation::takesItemTarget(const Function& function)
{
    if (!function.isGlobal())
        return false;
    switch (function.functionId()) {
    case FunctionId::clear:
    case FunctionId::reset:
    case FunctionId::insert:
    case FunctionId::remove:
    case FunctionId::getitem:
    case FunctionId::setitem:
        return true;
    default:
        return false;
    }
}

void ExpressionParser::Compilation::keepSelectorAsTarget(ExpressionNode* argument, const QString& text)
{
    // A counter or list named as the target of an item function is the element whose items change: a
    // draw from it would hand the function one of its values instead.
    if (!m_script || argument->kind != ExpressionNode::KindSelector)
        return;
    // Looked up again by name, because a bare stimulus name also gives a KindSelector node.
    // operand() gets that far only when the text names no selector, so the lookup fails here and
    // such an argument goes on drawing.
    auto* selector = dynamic_cast<Selector*>(findElement(m_script->selectorLookup, m_script, text));
    if (!selector || selector != argument->value.selector())
        return;
    argument->kind = ExpressionNode::KindElement;
    argument->value.setElement(selector);
    // operand() records a reference for elements but not for selectors, so it is made up for here.
    if (m_owner && m_owner->isElement())
        static_cast<Element*>(m_owner)->addReferencedElement(selector);
}

// Succeeds only when the closing quote is the last character of the text. value keeps the outer
// quotes and has the escapes replaced: "a~tb" is stored as a quote, a, a tab, b and a quote.
bool ExpressionParser::Compilation::quotedString(const QString& text, QString& value) const
{
    if (text.size() < 2 || text.at(0) != QLatin1Char('"'))
        return false;
    bool escape = false;
    int closing = -1;
    for (int i = 1; i < text.size() && closing < 0; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') && !escape)
            closing = i;
        else
            escape = c == QLatin1Char('~') ? !escape : false;
    }
    if (closing != text.size() - 1)
        return false;

    value.clear();
    value.reserve(text.size());
    value += QLatin1Char('"');
    for (int i = 1; i < closing; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('~') || i + 1 >= closing) {
            value += c;
            continue;
        }
        // Advancing i uses up the escaped character too, so the second tilde of "~~" does not
        // begin another escape.
        const QChar escaped = text.at(++i);
        switch (escaped.unicode()) {
        case '"':
        case '~':
            value += escaped;
            break;
        case 'n':
            value += QLatin1Char('\n');
            break;
        case 't':
            value += QLatin1Char('\t');
            break;
        case 'r':
            value += QLatin1Char('\r');
            break;
        case 'f':
            value += QLatin1Char('\f');
            break;
        default:
            // An unknown escape stays as written, tilde included.
            value += QLatin1Char('~');
            value += escaped;
            break;
        }
    }
    value += QLatin1Char('"');
    return true;
}

// Tries the meanings of the text in a fixed order, and the first that fits wins: literals, then
// constants, placeholders and colours, then the script's names. Another order would change what an
// expression means wherever a name fits two of them.
int ExpressionParser::Compilation::operand(ExpressionNode* node, int start, int end)
{
    const QString text = m_text.mid(start, end - start).trimmed();
    double number = 0.0;
    int unit = VTExtent::None;
    // A number without a unit is left to the tests below, which keep integers and doubles apart.
    if (parseExtent(text, number, unit) && unit != VTExtent::None) {
        node->kind = ExpressionNode::KindLiteral;
        node->value.setExtent(VTExtent(number, unit));
        return ExpressionOk;
    }
    QString string;
    if (quotedString(text, string)) {
        node->kind = ExpressionNode::KindString;
        node->value.setString(string);
        return ExpressionOk;
    }
    bool ok = false;
    // A "#" in front of decimal digits is skipped, so "#12" is 12. A number too large for 64 bits
    // fails here and is tried as a double next.
    const qlonglong integer =
        text.startsWith(QLatin1Char('#')) ? text.midRef(1).toLongLong(&ok, 10) : text.toLongLong(&ok, 10);
    if (ok) {
        node->kind = ExpressionNode::KindLiteral;
        node->value.setInt64(integer);
        return ExpressionOk;
    }
    number = readLocaleNumber(text, &ok);
    if (ok) {
        node->kind = ExpressionNode::KindLiteral;
        node->value.setDouble(number);
        return ExpressionOk;
    }
    if (m_parser.resolveName(text, node->value)) {
        node->kind = ExpressionNode::KindLiteral;
        return ExpressionOk;
    }
    // Without a script there is nowhere left to look the name up.
    if (!m_script)
        return fail(ExpressionUnknownName, start, end);

    // In "name.3" the text after the last point is a number, and the part before it has to be a
    // known property. The node then keeps the whole text instead of a pointer.
    const int point = text.lastIndexOf(QLatin1Char('.'));
    if (point > 0 && point + 1 < text.size()) {
        bool numbered = false;
        text.midRef(point + 1).toInt(&numbered, 10);
        if (numbered && findProperty(m_script, text.left(point), m_owner)) {
            node->kind = ExpressionNode::KindPropertyName;
            node->value.setString(text);
            return ExpressionOk;
        }
    }
    // Tried before the elements in general, so a counter or list named on its own becomes a draw
    // and not a reference.
    if (auto* selector = dynamic_cast<Selector*>(findElement(m_script->selectorLookup, m_script, text))) {
        node->kind = ExpressionNode::KindSelector;
        node->value.setSelector(selector);
        return ExpressionOk;
    }
    if (Element* element = findElement(m_script->elementLookup, m_script, text)) {
        node->kind = ExpressionNode::KindElement;
        node->value.setElement(element);
        // Only an Element can record the reference, hence the check before the cast.
        if (m_owner && m_owner->isElement())
            static_cast<Element*>(m_owner)->addReferencedElement(element);
        return ExpressionOk;
    }
    if (Property* property = findProperty(m_script, text, m_owner)) {
        node->kind = ExpressionNode::KindProperty;
        node->value.setProperty(property);
        return ExpressionOk;
    }
    // Tried last, so a property or element of the same name hides the stimulus.
    if (Element* stimulus = findElement(m_script->stimulusLookup, m_script, text)) {
        // A bare stimulus name draws the stimulus's next item number.
        if (Selector* selector = stimulus->itemSelector()) {
            node->kind = ExpressionNode::KindSelector;
            node->value.setSelector(selector);
            return ExpressionOk;
        }
    }
    return fail(ExpressionUnknownName, start, end);
}

ExpressionParser::ExpressionParser() = default;

ExpressionParser::~ExpressionParser() = default;

void ExpressionParser::initialize()
{
    // The order matters twice: parse() takes the first match, so "else if" must stand before
    // "else", and the index selects the marker.
    m_keywords = QStringList{QStringLiteral("if"), QStringLiteral("else if"), QStringLiteral("else")};
    m_constants.clear();
    const struct
    {
        const char* name;
        double value;
    } reals[] = {
        {"m_e", 2.718281828459045},     {"m_log2e", 1.4426950408889634}, {"m_log10e", 0.4342944819032518},
        {"m_ln2", 0.6931471805599453},  {"m_ln10", 2.302585092994046},   {"m_pi", 3.141592653589793},
        {"m_pi_2", 1.5707963267948966}, {"m_pi_4", 0.7853981633974483}, {"m_1_pi", 0.3183098861837907},
        {"m_2_pi", 0.6366197723675814}, {"m_2_sqrtpi", 1.1283791670955126}, {"m_sqrt2", 1.4142135623730951},
    };
    // The keys have to be lower case, because resolveName() lowers the name before it looks.
    for (const auto& constant : reals)
        m_constants.insert(QLatin1String(constant.name), ExpressionValue(constant.value));
    m_constants.insert(QStringLiteral("true"), ExpressionValue(1));
    m_constants.insert(QStringLiteral("false"), ExpressionValue(0));
}

// Stores the pointers only. Null has to be passed before the elements are deleted, or
// resolveName() would go on handing out pointers to them.
void ExpressionParser::setPlaceholderElements(PropertyBag* trial, PropertyBag* block, PropertyBag* expt)
{
    placeholderTrial = trial;
    placeholderBlock = block;
    placeholderExpt = expt;
}

// A script gets a parser of its own, made on first need and kept in the script; expressions
// compiled without a script share a static one. An empty keyword list marks a parser whose tables
// are not filled yet.
ExpressionParser* ExpressionParser::current()
{
    ExpressionParser* parser = nullptr;
    if (Script* script = currentScript) {
        if (!script->expressionParser)
            script->expressionParser = new ExpressionParser;
        parser = script->expressionParser;
    } else {
        static ExpressionParser scriptless;
        parser = &scriptless;
    }
    if (parser->m_keywords.isEmpty())
        parser->initialize();
    return parser;
}

// Tries constants, then placeholders, then colours. When it returns false, value is as it was.
bool ExpressionParser::resolveName(const QString& name, ExpressionValue& value) const
{
    // Makes the names independent of case: "M_PI" finds "m_pi".
    const QString key = name.trimmed().toLower();
    const auto found = m_constants.constFind(key);
    if (found != m_constants.constEnd()) {
        value = found.value();
        return true;
    }
    // The placeholders are read when named, not copied into the table: they live with the Script
    // that made them, and without them the names are unknown rather than bound to a deleted element.
    PropertyBag* placeholder = key == QLatin1String("notrial") ? placeholderTrial
                             : key == QLatin1String("noblock") ? placeholderBlock
                             : key == QLatin1String("noexpt")  ? placeholderExpt
                                                               : nullptr;
    if (placeholder) {
        value.setElement(placeholder);
        return true;
    }
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    if (!parseColorText(name, red, green, blue, alpha))
        return false;
    ColorValue color;
    color.setBytes(red, green, blue, alpha);
    value.setColor(color);
    return true;
}

void ExpressionParser::reportError(int code, Expression* expression, const QString& text)
{
    // Inner levels fail first and so report the narrowest text; the reports of the outer levels
    // end here. parse() sets the count back to 0.
    if (m_reportedErrors > 0)
        return;
    ++m_reportedErrors;
    const QString message =
        QStringLiteral("Expression '%1' is invalid. %2").arg(withKeywords(text), expressionErrorText(code));
    PropertyBag* owner = expression ? expression->owner() : nullptr;
    // A setting counts only when the owner is an element, because the branch below casts the owner
    // to one.
    const QString setting = owner && owner->isElement() ? expression->setting() : QString();
    if (!setting.isEmpty()) {
        // Compiled after its element was read, it is filed under the setting it was written in.
        Element* top = static_cast<Element*>(owner);
        while (top->parent())
            top = top->parent();
        Element::attachMessage(top, DiagnosticMessage::forPropertyBag(DiagnosticMessage::ScriptError, message, top,
                                                                      top->sourcePath, setting));
    } else if (owner)
        owner->scriptError(message);
    else
        postExecutionError(message);
}

// Fills the root the expression already has. That root must be an empty node, because statements()
// appends children and would add to those of an earlier compilation. A failure returns its code
// and leaves the half-built tree in place.
int ExpressionParser::parse(Expression* expression)
{
    m_reportedErrors = 0;
    if (!expression) {
        reportError(ExpressionNullPointer, nullptr, QString());
        return ExpressionNullPointer;
    }
    const QString& source = expression->text();
    if (source.isEmpty()) {
        reportError(ExpressionEmpty, expression, source);
        return ExpressionEmpty;
    }
    if (m_keywords.isEmpty())
        initialize();

    // The rewritten copy: blanks outside quotes dropped, keywords turned into their markers.
    QString text;
    text.reserve(source.size());
    QuoteState quotes;
    for (int i = 0; i < source.size();) {
        const QChar c = source.at(i);
        // A keyword starts only outside quotes and where no letter stands before it, so the "if"
        // in "xif" is left alone; the test after the match does the same for "iffy".
        if (!quotes.quoted && !quotes.escape && c.isLetter() && (i == 0 || !source.at(i - 1).isLetter())) {
            int matched = -1;
            // "else if" matches with exactly one space. With two, "else" and "if" are matched one
            // after the other, and the if becomes a chain nested in the body of the else, which
            // runs the same way.
            for (int k = 0; k < m_keywords.size() && matched < 0; ++k) {
                const QString& keyword = m_keywords.at(k);
                const int after = i + keyword.size();
                if (source.midRef(i, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0
                    && (after >= source.size() || !source.at(after).isLetterOrNumber()))
                    matched = k;
            }
            if (matched >= 0) {
                // The keyword skips quotes.take() without harm: it holds only letters and a space,
                // and no escape is pending here.
                text += QChar(ushort(markerIf + matched));
                i += m_keywords.at(matched).size();
                continue;
            }
        }
        quotes.take(c);
        // take() has already seen c, so blanks inside a string are kept. Outside, a name written
        // with a blank loses it: "a b" becomes "ab".
        if (quotes.quoted || !isBlank(c) || c == QLatin1Char('"'))
            text += c;
        ++i;
    }
    int code = ExpressionOk;
    if (quotes.quoted)
        code = ExpressionUnmatchedQuote;
    else if (quotes.escape)
        code = ExpressionInvalidEscape;
    else if (!expression->root())
        code = ExpressionNullPointer;
    else
        code = Compilation(*this, expression, text).statements(expression->root(), 0, text.size(), 0);
    // What the Compilation found has been reported already, so this report is shown only for the
    // checks just above.
    if (code != ExpressionOk)
        reportError(code, expression, source);
    return code;
}

} // namespace vortelan
