#include "runtime/display/VTFont.h"

#include "runtime/model/Element.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/base/MessagePosting.h"

#include "platform/graphics/TextLayout.h"

#include <cstdlib>

namespace vortelan {

namespace {

const QString kSourceFile = QStringLiteral("win\\VTFont");

} // namespace

VTFontBase::VTFontBase(Element* owner, int monitor) : owner(owner), monitor(monitor) {}

VTFontBase::VTFontBase(Element* owner, const VTFontBase& other, int monitor)
    : owner(owner),
      sizeExtent(other.sizeExtent),
      face(other.face),
      italic(other.italic),
      weight(other.weight),
      charSet(other.charSet),
      pitchAndFamily(other.pitchAndFamily),
      underline(other.underline),
      strikeOut(other.strikeOut),
      monitor(monitor)
{
    if (other.sizeExpression)
        sizeExpression = new Expression(owner, other.sizeExpression->text(), VTExtent::None);
}

// The expression entered itself in the Script's list when it was made; deleting it takes it out
// again. Fonts belong to elements, which the Script deletes before its expressions.
VTFontBase::~VTFontBase()
{
    delete sizeExpression;
}

VTExtent VTFontBase::size() const
{
    if (!sizeExpression)
        return sizeExtent;
    ExpressionValue value;
    // A failed evaluation has reported itself; its value is what the size then is.
    sizeExpression->evaluate(value);
    return value.toExtent();
}

bool VTFontBase::setSize(const ExpressionValue& value)
{
    if (sizeExpression)
        sizeExpression->setValue(value);
    else
        sizeExpression = new Expression(owner, value);
    stale = true;
    return true;
}

VTFont::VTFont(Element* owner, int monitor) : VTFontBase(owner, monitor) {}

VTFont::VTFont(Element* owner, const VTFontBase& other, int monitor) : VTFontBase(owner, other, monitor) {}

VTFont::~VTFont() = default;

const QFont* VTFont::handle()
{
    if (!currentGraphics) {
        reportAssertion(QStringLiteral("currentGraphics failed"), __LINE__, kSourceFile);
        return nullptr;
    }
    const VTExtent extent = size();
    const int unit = extent.unit == VTExtent::None ? int(VTExtent::Px) : extent.unit;
    const int pixels = currentGraphics->toPixels(extent.value, true, unit, currentGraphics->canvasWidth(monitor),
                                                 currentGraphics->canvasHeight(monitor), monitor);
    if (stale || pixels != m_pixelHeight) {
        m_handle.reset();
        stale = false;
    }
    m_pixelHeight = pixels;
    if (!m_handle) {
        auto font = std::make_unique<QFont>(face.left(maxFaceLength));
        // A character height: the size is the em square, whatever the sign.
        if (pixels != 0)
            font->setPixelSize(std::abs(pixels));
        font->setWeight(platform::qtFontWeight(weight));
        font->setItalic(italic);
        font->setUnderline(underline);
        font->setStrikeOut(strikeOut);
        m_handle = std::move(font);
        ++m_timesMade;
    }
    return m_handle.get();
}

} // namespace vortelan
