/*
 * Turns the text of an animation attribute into an animation object on the caller's list. The
 * first word picks the kind, and the values in the parentheses after it are read from left to
 * right: duration, loop count, then whatever that kind adds. One position is handed from step to
 * step, and where reading stops is finally held against the closing parenthesis.
 */
#include "runtime/model/Element.h"

#include "runtime/stimuli/AnimationBase.h"
#include "runtime/stimuli/CircleAnimation.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/PointsAnimation.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

// An unknown kind or missing parentheses return -1 at once. A bad duration or loop count is
// reported but reading goes on, so one pass can show several mistakes, and the result then comes
// from the trailing-text check.
int Element::parseAnimation(const QString& value, QList<AnimationBase*>& animations)
{
    if (m_typeId == ElementType::html) {
        scriptError(QStringLiteral("is not a valid attribute."));
        return -1;
    }
    QString word;
    const int afterWord = readToken(value, 0, word);
    const int kind = findKeyword(word, animationTypeNames, animationTypeNameCount);
    // A negative kind must not reach create. An unknown word and a kind that create refuses end in
    // the same message.
    AnimationBase* animation = kind < 0 ? nullptr : AnimationBase::create(kind);
    if (!animation) {
        scriptErrorArg(QStringLiteral("'%1' is not a valid animation type."), word);
        return -1;
    }
    // In the list at once: it stays there with what it has read even when the rest is wrong.
    animations.append(animation);

    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, afterWord, open, close))
        return -1;

    QString token;
    int pos = readToken(value, open + 1, token);
    animation->duration.parse(token);
    if (!animation->duration.isNumeric() || animation->duration.toDouble() <= 0.0)
        scriptErrorArg(QStringLiteral("'%1' is not a valid duration."), token);

    pos = readToken(value, skipSeparators(value, pos), token);
    animation->loopCount.parse(token);
    if (!animation->loopCount.isNumeric())
        scriptErrorArg(QStringLiteral("'%1' is not a valid value loop count."), token);

    // A kind that is neither of the two below takes no further values, so anything left before the
    // closing parenthesis falls to the trailing-text check.
    pos = skipSeparators(value, pos);
    if (auto* circle = dynamic_cast<CircleAnimation*>(animation))
        pos = parseCircleAnimation(value, pos, *circle);
    else if (auto* points = dynamic_cast<PointsAnimation*>(animation))
        pos = parsePathPoints(value, pos, close, *points);
    return checkTrailingText(value, pos, close);
}

// The order is fixed: start, centre x, centre y, radius. The values 0, 50, 50, 25 give start 0,
// centre (50, 50) and radius 25. A bad value is reported without an early return, so the values
// after it are still read.
int Element::parseCircleAnimation(const QString& value, int from, CircleAnimation& animation)
{
    QString start;
    int pos = readToken(value, skipSeparators(value, from), start);
    animation.start.parse(start);
    if (!animation.start.isNumeric())
        scriptErrorArg(QStringLiteral("'%1' is not a valid starting point."), start);

    QString x;
    QString y;
    pos = readToken(value, skipSeparators(value, pos), x);
    pos = readToken(value, skipSeparators(value, pos), y);
    animation.centerX.parse(x);
    animation.centerY.parse(y);
    if (!animation.centerX.isNumeric() || !animation.centerY.isNumeric())
        scriptErrorArgs(QStringLiteral("'%1, %2' is not a valid center point."), x, y);

    QString radius;
    pos = readToken(value, skipSeparators(value, pos), radius);
    animation.radius.parse(radius);
    if (!animation.radius.isNumeric())
        scriptErrorArg(QStringLiteral("'%1' is not a valid radius."), radius);
    return pos;
}

// Numbers are taken in pairs: 10 20 30 40 takes two passes and adds the points (10, 20) and (30,
// 40). The texts go to addPoint without a check here.
int Element::parsePathPoints(const QString& value, int from, int close, PointsAnimation& animation)
{
    int pos = from;
    while (pos < close) {
        const int passStart = pos;
        pos = skipWhiteSpace(value, pos);
        int end = findTokenEnd(value, pos);
        const QString x = value.mid(pos, end - pos);
        pos = skipSeparators(value, end);
        end = findTokenEnd(value, pos);
        const QString y = value.mid(pos, end - pos);
        pos = skipSeparators(value, end);
        animation.addPoint(x, y);
        // A character that is neither part of a number nor a separator ("=", a quote) does not move
        // the position: the rest is left to the trailing-text check instead of being read for ever.
        if (pos == passStart)
            break;
    }
    return pos;
}

} // namespace vortelan
