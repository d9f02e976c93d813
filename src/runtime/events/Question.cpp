/*
 * Holds what questions have in common: a position, a font and the use of the mouse. Script
 * attributes set these before the run and properties can read or change the position and font
 * height later; whatever is not handled here goes on to Trial. Derived questions lay out their
 * controls from centreX and centreY, which evaluate the position anew at each call.
 */
#include "runtime/events/Question.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/Input.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

namespace vortelan {

Question::Question(const QString& name, const QString& label, int type) : Trial(name, label, type)
{
    // Both expressions exist from construction on, since getProperty and setProperty use them
    // without a null test.
    horizontalPosition = new Expression(this, 50.0, VTExtent::Pct);
    verticalPosition = new Expression(this, 50.0, VTExtent::Pct);
    Question::registerProperties();
}

Question::~Question()
{
    delete ownFont;
}

VTFontBase* Question::font() const
{
    // The result is null when there is neither an own font nor a script with defaults. An own
    // font's pointer is good only until makeOwnFont or a fontheight write replaces it.
    if (ownFont)
        return ownFont;
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    return defaults ? defaults->font() : nullptr;
}

void Question::makeOwnFont()
{
    delete ownFont;
    // Cleared before the allocation, so that an exception there does not leave a deleted pointer
    // for the destructor to delete again.
    ownFont = nullptr;
    ownFont = new VTFont(this, monitor);
}

int Question::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::font:
        makeOwnFont();
        return parseFont(value, monitor, ownFont);
    case AttributeId::fontstyle:
        makeOwnFont();
        return parseFontStyle(value, monitor, ownFont);
    case AttributeId::inputdevice: {
        // Only says whether the question takes the mouse; its own device stays.
        InputDeviceSetting device;
        const int result = parseInputDevice(value, device);
        mouse = device.kind == InputKind::Mouse;
        return result;
    }
    // Writes the same flag as inputdevice, so the attribute parsed last decides.
    case AttributeId::mouse:
        return parseBoolean(value, mouse);
    case AttributeId::position:
        return parsePosition(value, horizontalPosition, verticalPosition);
    default:
        return Trial::parseAttribute(setting);
    }
}

void Question::registerProperties()
{
    for (int id : {PropertyId::hposition, PropertyId::vposition, PropertyId::fontheight})
        registerProperty(id, false, -1, -1);
}

bool Question::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::hposition:
        return horizontalPosition->evaluate(out);
    case PropertyId::vposition:
        return verticalPosition->evaluate(out);
    case PropertyId::fontheight: {
        VTFontBase* current = font();
        if (!current)
            return false;
        out.setExtent(current->size());
        return true;
    }
    default:
        return Trial::getProperty(property, out);
    }
}

bool Question::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::hposition:
        return horizontalPosition->setValue(value);
    case PropertyId::vposition:
        return verticalPosition->setValue(value);
    case PropertyId::fontheight: {
        // The question takes a font of its own, so that the defaults' font stays as it is.
        VTFontBase* current = font();
        auto* own = current ? new VTFont(this, *current, monitor) : new VTFont(this, monitor);
        // The current font may be ownFont itself, so the copy has to be made before this delete.
        // The new font stays even when setSize returns false.
        delete ownFont;
        ownFont = own;
        return ownFont->setSize(value);
    }
    default:
        return Trial::setProperty(property, value);
    }
}

bool Question::updateMouseCursor()
{
    const int setting = showMouseCursorSetting;
    // A setting of -1 follows the mouse flag, 0 hides the pointer and other values show it, even
    // for a question that does not take the mouse.
    const bool visible = setting == -1 ? mouse : setting != 0;
    if (RunWindow* window = primaryRunWindow())
        window->setCursor(mouse, visible);
    return true;
}

int Question::centreX()
{
    return canvasPixels(horizontalPosition, false);
}

int Question::centreY()
{
    return canvasPixels(verticalPosition, true);
}

int Question::canvasPixels(Expression* expression, bool vertical)
{
    GraphicsBase* display = currentGraphics;
    // A result of 0 can mean that there is no display, or simply pixel 0; callers cannot tell them
    // apart.
    if (!display || !expression)
        return 0;
    ExpressionValue value;
    expression->evaluate(value);
    return display->valueToCanvasPixels(value, vertical, expression->defaultUnit(), monitor);
}

} // namespace vortelan
