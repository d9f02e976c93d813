#pragma once

#include <QString>

#include <cstdint>

namespace vortelan {

// A range written in a script ("1-10") becomes one entry per number. Every reader that expands one
// (event lists, /select number lists, list items) and Event::countEvents, which sizes event lists,
// refuses a range over more numbers than this, so that no value can make a build loop or allocate
// without bound.
constexpr std::int64_t maxNumberRangeSpan = 1000000;

// The count of numbers from first to last, counting up or down.
inline std::int64_t numberRangeSpan(std::int64_t first, std::int64_t last)
{
    return (last >= first ? last - first : first - last) + 1;
}

// Copies the text from position up to the first "]" that no tilde escapes into text and returns that
// "]"'s position; -1 when there is none (text then runs to the end). Double quotes protect nothing.
int readToCloseBracket(const QString& value, int position, QString& text);

} // namespace vortelan
