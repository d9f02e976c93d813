/*
 * Turns the current item into a text surface and draws it at the stimulus's place on the display.
 * Preparation reads the item into m_text, measures it, lays it out, maps it to the screen and
 * creates the surface; staging ensures that surface and then draws it. Measuring and layout share
 * textRect: measure resets it to the origin and layoutText shifts it, so the two run as a pair
 * through updateLayout. Font and colours come from the script's defaults until the stimulus has
 * its own.
 */
#include "runtime/stimuli/Text.h"

#include "runtime/model/DefaultsSettings.h"
#include "runtime/expressions/Expression.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/display/VTFont.h"

#include <cmath>
#include <exception>

namespace vortelan {

namespace {

// Null while no script is current, so each caller checks the result before using it.
const DefaultsSettings* scriptDefaults()
{
    Script* script = currentScript;
    return script ? script->defaultsSettings() : nullptr;
}

// Halves away from zero, as text justification rounds.
int roundHalfAway(double x)
{
    // std::round takes 59.5 to 60 and -2.5 to -3.
    return int(std::round(x));
}

} // namespace

Text::Text(const QString& name, const QString& label) : VisualStimulus(name, label, ElementType::text)
{
    textBackgroundColor = ColorValue(this, 0xFFFFFFFFu);
    textColor = ColorValue(this, 0xFF000000u);
    // The two literals above stand only when there are no script defaults to replace them.
    if (const DefaultsSettings* defaults = scriptDefaults()) {
        textBackgroundColor.assign(defaults->textBackgroundColor);
        textColor.assign(defaults->textColor);
    }
    Text::registerProperties();
}

Text::~Text()
{
    // Only the stimulus's own font is deleted; the default font that effectiveFont may return is
    // never stored in this member.
    delete font;
}

void Text::applyDefaults()
{
    // Overwrites both colours with the script's defaults whatever they held before, so colours set
    // earlier do not survive this call.
    VisualStimulus::applyDefaults();
    if (const DefaultsSettings* defaults = scriptDefaults()) {
        textBackgroundColor.assign(defaults->textBackgroundColor);
        textColor.assign(defaults->textColor);
    }
}

// The stimulus's own font wins over the script's default. The result is null when there is
// neither, which initializeContent checks for.
VTFontBase* Text::effectiveFont() const
{
    if (font)
        return font;
    const DefaultsSettings* defaults = scriptDefaults();
    return defaults ? defaults->font() : nullptr;
}

// Creates the font on first use. From then on effectiveFont returns it in place of the script's
// default, so changes made through it stay with this stimulus.
VTFont* Text::ownFont()
{
    if (!font)
        font = new VTFont(this, monitor);
    return font;
}

bool Text::rightToLeft() const
{
    const DefaultsSettings* defaults = scriptDefaults();
    return defaults && defaults->isBidirectional();
}

// ---- Layout ----

bool Text::measure()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    int boxWidth = 0;
    int boxHeight = 0;
    // The box stays 0 by 0 unless both expressions are given; measureText receives it by address
    // and leaves the measured size in it.
    if (widthExpression && heightExpression) {
        boxWidth = canvasPixels(widthExpression, false, monitor);
        boxHeight = canvasPixels(heightExpression, true, monitor);
    }
    // An empty text keeps the height of one line.
    const QString measured = m_text.isEmpty() ? QStringLiteral("0") : m_text;
    if (!display->measureText(measured, effectiveFont(), hjustify, &boxWidth, &boxHeight, monitor))
        return false;
    // The position must start at 0 because layoutText adds its offsets to it; a second layout
    // without a new measure would shift the text twice.
    textRect = Rect{0, 0, boxWidth, boxHeight};
    return true;
}

void Text::layoutText()
{
    if (hasArea()) {
        // A dimension without an expression falls back to the measured size of the text.
        const int areaWidth = widthExpression ? canvasPixels(widthExpression, false, monitor) : textRect.w;
        const int areaHeight = heightExpression ? canvasPixels(heightExpression, true, monitor) : textRect.h;
        layoutRectangle(areaWidth, areaHeight);
        switch (hjustify) {
        case 1: // left
            textRect.x += 1;
            break;
        case 2: // right
            textRect.x += width - textRect.w - 1;
            break;
        default:
            // With a width of 200 and a text 81 wide, centring gives 59.5, rounded to 60; right
            // alignment above gives 200 - 81 - 1 = 118.
            textRect.x += roundHalfAway((width - textRect.w) * 0.5);
            break;
        }
        switch (vjustify) {
        case 0: // bottom
            textRect.y += height - textRect.h;
            break;
        case 1: // center
            textRect.y += roundHalfAway((height - textRect.h) * 0.5);
            break;
        default:
            break;
        }
        // A text larger than its area starts at the area's edge: the area grows to the text and never
        // cuts it.
        textRect.x = qMax(0, textRect.x);
        textRect.y = qMax(0, textRect.y);
        // A centred text 260 wide in a width of 200 gets x = -30, which is raised to 0, and the
        // width grows to 260.
        width = qMax(width, textRect.w + textRect.x);
        height = qMax(height, textRect.h + textRect.y);
    } else {
        layoutRectangle(textRect.w, textRect.h);
        textRect = rectangle();
    }
    // Taken after the area has grown, since the surface is created in this size and sourceRect has
    // to cover all of it.
    naturalWidth = width;
    naturalHeight = height;
    sourceRect = Rect{0, 0, width, height};
}

bool Text::updateLayout()
{
    if (!measure())
        return false;
    layoutText();
    return true;
}

// ---- Presentation ----

bool Text::prepare()
{
    if (m_prepared || skip)
        return true;
    naturalWidth = 0;
    naturalHeight = 0;
    if (!VisualStimulus::prepare())
        return false;
    // Has to come before updateLayout, because measuring and the surface both work from m_text.
    currentItem(m_text);
    // Stops at the first failure, so no surface is created for a text that could not be laid out
    // or mapped.
    return updateLayout() && mapToScreen() && initializeContent();
}

bool Text::initializeContent()
{
    VTFontBase* used = effectiveFont();
    // An empty rectangle, no font or a font size of 0 counts as success without creating a
    // surface.
    if (sourceRect.w < 1 || sourceRect.h < 1 || !used || used->size().value == 0.0)
        return true;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    return display->createTextSurface(naturalWidth, naturalHeight, m_text, textColor, textBackgroundColor,
                                      textBackgroundColor.isTransparent(), justification(), used,
                                      hasArea() ? &textRect : nullptr, rightToLeft(), &surface, &generation, monitor);
}

bool Text::stage()
{
    if (skip)
        return true;
    if (!VisualStimulus::stage() || !applyAnimations(false))
        return false;
    // Nothing to draw is not an error.
    if (!surface)
        return true;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    // Runs before drawSurface because it takes the surface and its generation by address and may
    // change them.
    if (!ensureSurface(display))
        return false;
    return display->drawSurface(rectangle(), surface, sourceRect, textBackgroundColor.isTransparent(), nullptr, monitor,
                                spriteKind(), this);
}

// Passes the same set of values as createTextSurface in initializeContent, so a change to one call
// belongs in the other. They are read at call time, which brings in a font, size or colour set
// since prepare.
bool Text::ensureSurface(GraphicsBase* display)
{
    return display->ensureTextSurface(naturalWidth, naturalHeight, m_text, textColor, textBackgroundColor,
                                      textBackgroundColor.isTransparent(), justification(), effectiveFont(),
                                      hasArea() ? &textRect : nullptr, rightToLeft(), &surface, &generation, monitor);
}

// Draws the text again for the existing surface, in the given colour or, for null, in textColor.
// The rectangle starts at 0, 0 with the natural size and not at the canvas position.
bool Text::renderText(const ColorValue* colour)
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    if (!ensureSurface(display))
        return false;
    if (!surface)
        return true;
    return display->drawText(m_text, colour ? *colour : textColor, textBackgroundColor,
                             textBackgroundColor.isTransparent(), justification(), effectiveFont(),
                             Rect{0, 0, naturalWidth, naturalHeight}, hasArea() ? &textRect : nullptr, rightToLeft(),
                             surface, monitor);
}

// ---- Settings ----

int Text::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::area: {
        Expression* w = nullptr;
        Expression* h = nullptr;
        const int result = parseTextArea(value, w, h);
        // The old expressions are replaced only when both new ones were parsed; otherwise a lone
        // new one is deleted and the former area stays.
        if (w && h) {
            delete widthExpression;
            delete heightExpression;
            widthExpression = w;
            heightExpression = h;
        } else {
            delete w;
            delete h;
        }
        return result;
    }
    case AttributeId::color:
    case AttributeId::txcolor:
        return checkTrailingText(value, readColor(value, 0, textColor), -1);
    case AttributeId::txbgcolor:
        return parseColor(value, textBackgroundColor);
    case AttributeId::font:
        return parseFont(value, monitor, font);
    case AttributeId::fontstyle:
        return parseFontStyle(value, monitor, font);
    case AttributeId::italic: {
        bool on = false;
        const int result = parseBoolean(value, on);
        if (result >= 0) {
            italic = on;
            // Even switching italic off gives the stimulus its own font, so the script's default
            // font is left untouched.
            VTFont* own = ownFont();
            own->italic = on;
            own->stale = true;
        }
        return result;
    }
    case AttributeId::hjustify:
    case AttributeId::vjustify: {
        const bool horizontal = setting.id == AttributeId::hjustify;
        // Stays -1 when no keyword is recognised, and the former alignment is then kept.
        int index = -1;
        const int result = checkTrailingText(
            value,
            horizontal ? readKeywordSetting(value, 0, horizontalAlignmentNames, horizontalAlignmentNameCount, index)
                       : readKeywordSetting(value, 0, verticalAlignmentNames, verticalAlignmentNameCount, index),
            -1);
        if (index >= 0)
            (horizontal ? hjustify : vjustify) = index;
        return result;
    }
    default:
        return VisualStimulus::parseAttribute(setting);
    }
}

// ---- Properties ----

void Text::registerProperties()
{
    const int alias = aliasPropertyId;
    for (int id : {PropertyId::fontheight, PropertyId::textcolor, PropertyId::textbgcolor, PropertyId::textcolorred,
                   PropertyId::textcolorgreen, PropertyId::textcolorblue, PropertyId::textbgcolorred,
                   PropertyId::textbgcolorgreen, PropertyId::textbgcolorblue})
        registerProperty(id, false, -1, alias);
}

bool Text::getProperty(const Property& property, ExpressionValue& out)
{
    const int done = getTextProperty(effectiveFont(), textColor, textBackgroundColor, property.id(), out);
    // A negative result means that the id is not a text property and goes to the base class;
    // otherwise only 1 is success.
    return done < 0 ? VisualStimulus::getProperty(property, out) : done == 1;
}

bool Text::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::fontheight:
        if (!ownFont()->setSize(value))
            return false;
        // A new size changes the measured text, so layout and screen mapping are redone here; the
        // surface follows when ensureSurface next runs with the new natural size.
        return updateLayout() && mapToScreen();
    default: {
        const int done = setTextColorProperty(textColor, textBackgroundColor, property.id(), value);
        return done < 0 ? VisualStimulus::setProperty(property, value) : done == 1;
    }
    }
}

} // namespace vortelan
