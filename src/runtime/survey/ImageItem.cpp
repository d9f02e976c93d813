/*
 * Lays a picture out below the caption that CaptionItem provides and draws both on the page.
 * layoutControls() works out the picture's rectangle from the image file, the size settings and
 * the layout bounds, then writes it into the Picture as pixel position and size. Preparing,
 * releasing and drawing run the caption's part first and the picture's second. The size settings
 * stay null until an attribute or a property write makes them, and a null setting means the
 * natural size.
 */
#include "runtime/survey/ImageItem.h"

#include "runtime/base/Path.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/Picture.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyPage.h"

#include <algorithm>

namespace vortelan {
namespace survey {

namespace {

// Indexes of horizontalAlignmentNames and verticalAlignmentNames.
constexpr int kAlignLeft = 1;
constexpr int kAlignTop = 2;

} // namespace

ImageItem::ImageItem(const QString& name, const QString& label) : CaptionItem(name, label, ElementType::image)
{
    picture = new Picture(this, QStringLiteral("image"), NameFromParent);
    ImageItem::registerProperties();
}

ImageItem::~ImageItem() = default;

void ImageItem::registerProperties()
{
    registerProperty(PropertyId::imageheight, false, -1, -1);
    registerProperty(PropertyId::imagewidth, false, -1, -1);
}

int ImageItem::parseAttribute(AttributeSetting& setting)
{
    switch (setting.id) {
    case AttributeId::imagesize:
        return parseSize(setting.value, imageWidth, imageHeight, VTExtent::Pct);
    case AttributeId::items: {
        const int result = parseStimulusItems(setting.value, *picture);
        // The items are initialized just when parsing succeeded; a negative result goes back to
        // the caller with the picture's items left uninitialized.
        if (result >= 0)
            picture->initializeItems();
        return result;
    }
    default:
        return CaptionItem::parseAttribute(setting);
    }
}

bool ImageItem::layoutControls(bool)
{
    // Layout needs the first item, a file that resolves and a display that can tell the image's
    // size; if one is missing it fails before itemRect is touched.
    QString item;
    if (!picture->getItem(0, item))
        return false;
    GraphicsBase* display = currentGraphics;
    QString path;
    if (!resolveFileLocation(item, path))
        return false;
    int naturalWidth = 0;
    int naturalHeight = 0;
    if (!display || !display->imageSize(path, &naturalWidth, &naturalHeight))
        return false;
    // A written width is taken as it is, even beyond the bounds; a natural one is capped. An image
    // 1200 wide in bounds of 900 gets 900.
    const int w = imageWidth ? imageWidth->evaluatePixels(monitor, false) : std::min(naturalWidth, layoutBounds.w);
    int h = naturalHeight;
    // The natural height is capped to the bounds only when the item has a height of its own
    // through sizeHeight; otherwise the item grows with the image.
    if (imageHeight)
        h = imageHeight->evaluatePixels(monitor, true);
    else if (sizeHeight)
        h = std::min(h, layoutBounds.h);
    const int gap = fontHeight();
    // The gap counts twice, above the picture and within its height. An item at y 100, 40 high,
    // with a gap of 20 and an image height of 300 gives a rectangle at y 160, 320 high, so the
    // item then ends at 480.
    imageRect = Rect{itemRect.x, itemRect.y + itemRect.h + gap, w, h + gap};
    uniteRects(itemRect, imageRect);
    // Left and top alignment make the position below name the picture's corner, which is what
    // imageRect holds.
    picture->halign = kAlignLeft;
    picture->valign = kAlignTop;
    picture->hPosition->setText(QStringLiteral("%1px").arg(imageRect.x));
    picture->vPosition->setText(QStringLiteral("%1px").arg(imageRect.y));
    picture->setSize(imageRect.w, imageRect.h, VTExtent::Px);
    return true;
}

bool ImageItem::prepare(SurveyPage* onPage, int questionNumber, int y)
{
    if (!CaptionItem::prepare(onPage, questionNumber, y))
        return false;
    return picture->prepare();
}

void ImageItem::release()
{
    CaptionItem::release();
    picture->release();
}

bool ImageItem::drawOnPage()
{
    if (!CaptionItem::drawOnPage())
        return false;
    return picture->drawPreparedImage(page ? page->surface : nullptr);
}

bool ImageItem::mapToScreen()
{
    CaptionItem::mapToScreen();
    // The rectangle is converted in place, so from here on it no longer holds the canvas
    // coordinates that layoutControls() gave it.
    if (GraphicsBase* display = currentGraphics)
        display->canvasToWindow(&imageRect, monitor);
    return true;
}

bool ImageItem::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::imageheight:
        return readSetting(imageHeight, itemRect.h, out);
    case PropertyId::imagewidth:
        return readSetting(imageWidth, itemRect.w, out);
    default:
        return CaptionItem::getProperty(property, out);
    }
}

bool ImageItem::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    // Written without /imagesize, the size is made as the base makes /size: in pct.
    case PropertyId::imageheight:
        return writeSetting(this, imageHeight, VTExtent::Pct, value);
    case PropertyId::imagewidth:
        return writeSetting(this, imageWidth, VTExtent::Pct, value);
    default:
        return CaptionItem::setProperty(property, value);
    }
}

} // namespace survey
} // namespace vortelan
