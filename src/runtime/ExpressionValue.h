#pragma once

#include <QString>

#include <cstdint>

namespace vortelan {

// A tagged value of the expression language. The kind numbers are part of the language's contract
// (ExpressionValue::parse returns them), so they are fixed.
class ExpressionValue
{
public:
    enum Kind {
        Empty = 0,
        Integer = 1,
        Real = 2,
        SelectorKind = 3,
        PropertyKind = 4,
        ElementKind = 5,
        String = 6,
        Extent = 7,
        Colour = 8,
    };

    ExpressionValue() = default;
    explicit ExpressionValue(int value);
    explicit ExpressionValue(double value);
    explicit ExpressionValue(const QString& text);

    int kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Empty; }

    void setBool(bool value);
    void setInt(int value);
    void setDouble(double value);
    // Stored exactly as given.
    void setString(const QString& text);
    // Double quotes are added unless the text already begins with one.
    void setQuotedString(const QString& text);
    void clear();

private:
    // Seam: selector, property, element, extent and colour payloads come with the expression language.
    int m_kind = Empty;
    std::int64_t m_integer = 0;
    double m_real = 0.0;
    QString m_text;
};

} // namespace vortelan
