#pragma once

#include "runtime/model/VTExtent.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

class Element;
class Expression;
class ExpressionValue;

// A script's font description: face, size with its unit (or an expression giving it), weight, style
// flags and character set, for one monitor, whose canvas is the base of a size in percent. The sign
// of the size does not count.
class VTFontBase
{
public:
    VTFontBase(Element* owner, int monitor);
    // Copies the description; a size expression is compiled again for the new owner, and the system
    // font of the copy is made afresh.
    VTFontBase(Element* owner, const VTFontBase& other, int monitor);
    virtual ~VTFontBase();

    VTFontBase(const VTFontBase&) = delete;
    VTFontBase& operator=(const VTFontBase&) = delete;

    // The size expression's current value when there is one, else the stored size.
    VTExtent size() const;
    // Replaces the size expression's text with the value's literal form (making the expression when
    // there is none) and marks the system font stale.
    bool setSize(const ExpressionValue& value);

    Element* owner = nullptr;          // not owned; size expressions are compiled and reported in its name
    VTExtent sizeExtent{-16.0, VTExtent::Pt};
    Expression* sizeExpression = nullptr; // owned
    QString face = QStringLiteral("Arial");
    bool italic = false;
    std::int32_t weight = 400;
    // Kept for the scripts that set them; the fonts of this platform choose by face and style.
    std::uint8_t charSet = 0;
    std::uint8_t pitchAndFamily = 0;
    bool underline = false;
    bool strikeOut = false;
    bool stale = false; // the size was set since the system font was made
    std::int32_t monitor = 0;
};

// The font with its system font, made for the current pixel height on first use and made again when
// the size was set or its pixel value changed.
class VTFont : public VTFontBase
{
public:
    VTFont(Element* owner, int monitor);
    VTFont(Element* owner, const VTFontBase& other, int monitor);
    ~VTFont() override;

    // The system font for the current size, owned by this object; null without a display.
    const QFont* handle();

    // Kept like the character set; the platform renders every font antialiased.
    std::uint8_t quality = 0;

    int pixelHeight() const { return m_pixelHeight; }
    // How often the system font was made, for tests of the re-making rule.
    int timesMade() const { return m_timesMade; }

    // The longest face name the system font takes.
    static constexpr int maxFaceLength = 31;

private:
    std::unique_ptr<QFont> m_handle;
    int m_pixelHeight = 0;
    int m_timesMade = 0;
};

} // namespace vortelan
