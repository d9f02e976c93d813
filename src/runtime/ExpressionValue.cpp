/*
 * Fills a tagged value so that its kind matches the one payload in use; the setters, directly or
 * through one another, reset the whole object first, so no earlier number or text survives a
 * change of kind.
 */
#include "runtime/ExpressionValue.h"

namespace vortelan {

ExpressionValue::ExpressionValue(int value) : m_kind(Integer), m_integer(value) {}

ExpressionValue::ExpressionValue(double value) : m_kind(Real), m_real(value) {}

ExpressionValue::ExpressionValue(const QString& text) : m_kind(String), m_text(text) {}

void ExpressionValue::clear()
{
    *this = ExpressionValue();
}

void ExpressionValue::setBool(bool value)
{
    setInt(value ? 1 : 0);
}

void ExpressionValue::setInt(int value)
{
    clear();
    m_kind = Integer;
    m_integer = value;
}

void ExpressionValue::setDouble(double value)
{
    clear();
    m_kind = Real;
    m_real = value;
}

void ExpressionValue::setString(const QString& text)
{
    clear();
    m_kind = String;
    m_text = text;
}

void ExpressionValue::setQuotedString(const QString& text)
{
    // Only the first character is tested: abc gains a quote at both ends, and empty text becomes a
    // pair of quotes.
    if (text.startsWith(QLatin1Char('"')))
        setString(text);
    else
        setString(QLatin1Char('"') + text + QLatin1Char('"'));
}

} // namespace vortelan
