/*
 * Loads, prepares and draws a stimulus whose items name image files. prepare() picks the current
 * item, fits its size and makes its surface through initializeContent(), then lays it out; stage()
 * and drawPreparedImage() draw that surface. imagePath, naturalWidth and naturalHeight are the
 * link between the two halves: initializeContent() sets them and ensureSurface() reads them before
 * each draw to ask the display for the same image again. A skipped stimulus or a missing surface
 * means there is nothing to draw and is not an error.
 */
#include "runtime/stimuli/Picture.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Path.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("Picture");

} // namespace

Picture::Picture(const QString& name, const QString& label, int type)
    : VisualStimulus(name, label, type), transparentColor(this, 0u)
{
}

Picture::Picture(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : VisualStimulus(parent, name, kind, type), transparentColor(this, 0u)
{
}

Picture::~Picture() = default;

int Picture::parseAttribute(AttributeSetting& setting)
{
    if (setting.id != AttributeId::transparentcolor)
        return VisualStimulus::parseAttribute(setting);
    // Set before the colour is read, so the flag says that the attribute was given, not that its
    // text was a valid colour.
    hasTransparentColor = true;
    return checkTrailingText(setting.value, readColor(setting.value, 0, transparentColor), -1);
}

// Items without a text or a resolvable location are passed over here, and one that fails to load
// does not keep the rest from loading.
void Picture::loadItems()
{
    GraphicsBase* display = currentGraphics;
    Script* script = currentScript;
    for (int i = 0; i < itemCount(); ++i) {
        QString text;
        if (!getItem(i, text))
            continue;
        QString path;
        if (!resolveFileLocation(text, path))
            continue;
        if (!display || !display->loadImage(path))
            reportMessage(this, QStringLiteral("Unable to load the picture '%1'.").arg(shownLocation(path)), DiagnosticMessage::ScriptError);
        // The file is noted with the script whether or not the display could load it.
        if (script)
            script->addMediaFile(path);
    }
}

// The colour is given to the display per file path, so every item needs its own call.
void Picture::validate()
{
    VisualStimulus::validate();
    GraphicsBase* display = currentGraphics;
    if (!hasTransparentColor || !display)
        return;
    for (int i = 0; i < itemCount(); ++i) {
        QString path;
        if (itemPath(i, path))
            display->setTransparentColor(path, transparentColor);
    }
}

bool Picture::initializeContent()
{
    if (skip)
        return true;
    GraphicsBase* display = currentGraphics;
    int imageWidth = 0;
    int imageHeight = 0;
    // Item numbers count from 1: number 3 is index 2. Number 0, with no item chosen, falls back to
    // the first item.
    const int index = currentItemNumber > 0 ? currentItemNumber - 1 : 0;
    if (display && itemPath(index, imagePath)
        && display->imageSize(imagePath, &imageWidth, &imageHeight)) {
        destinationWidth = imageWidth;
        destinationHeight = imageHeight;
        // The size is fitted only when both sides are given; with one alone the image keeps its
        // own size. The two limits bound the image and need not both be reached, as its aspect
        // ratio is kept.
        if (widthExpression && heightExpression) {
            const int maxWidth = widthExpression->evaluatePixels(monitor, false);
            const int maxHeight = heightExpression->evaluatePixels(monitor, true);
            display->fitToAspectRatioRounded(&destinationWidth, &destinationHeight, maxWidth, maxHeight);
        }
        // Only a shrunken image gets a surface of the fitted size; an enlarged one keeps its own and
        // is stretched when drawn.
        if (destinationHeight < imageHeight) {
            // The height alone decides: an image 600 high fitted to 300 gets a surface 300 high,
            // while one fitted to 1200 stays in the else branch with 600.
            naturalWidth = destinationWidth;
            naturalHeight = destinationHeight;
        } else {
            naturalWidth = imageWidth;
            naturalHeight = imageHeight;
        }
        // A size that came out below one pixel leaves nothing to create and is not a failure.
        if (naturalWidth < 1 || naturalHeight < 1)
            return true;
        if (display->createImageSurface(imagePath, naturalWidth, naturalHeight, hasTransparentColor,
                                        transparentColor, &surface, &generation, monitor))
            return true;
    }
    // An item set at run time to a file the script may not read says so, before the item's failure.
    QString text;
    QString refused;
    if (getItem(index, text))
        resolveFileLocation(text, refused);
    scriptErrorArgNumber(
        QStringLiteral("Unable to initialize <picture %1> item number %2. Verify the item exists and is correctly defined."),
        name(), currentItemNumber);
    return false;
}

// The steps stop at the first failure, and their order matters: the content must come before the
// layout because it finds out the size of the image.
bool Picture::prepare()
{
    if (m_prepared || skip)
        return true;
    return VisualStimulus::prepare() && initializeContent() && updateLayout() && mapToScreen();
}

// The surface and its generation are passed by address so that the display can replace them. The
// arguments must stay the same as in initializeContent(), or the renewed surface would differ from
// the prepared one.
bool Picture::ensureSurface()
{
    if (naturalWidth <= 0 || naturalHeight <= 0)
        return true;
    GraphicsBase* display = currentGraphics;
    return display
        && display->ensureImageSurface(imagePath, naturalWidth, naturalHeight, hasTransparentColor, transparentColor,
                                       &surface, &generation, monitor);
}

// A failure of the base class or of the animations is reported and turns the result false, but the
// picture is still drawn.
bool Picture::stage()
{
    if (skip)
        return true;
    bool result = true;
    if (!VisualStimulus::stage()) {
        reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("VisualStimulus::stage()")), 180, kSource);
        result = false;
    }
    if (!surface)
        return result;
    // Has to run before the draw, since an animation may move the stimulus and rectangle() is read
    // only afterwards.
    if (!applyAnimations(false)) {
        reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("applyAnimations(false)")), 183, kSource);
        result = false;
    }
    if (!ensureSurface())
        return result;
    GraphicsBase* display = currentGraphics;
    if (display
        && display->drawSurface(rectangle(), surface, sourceRect, hasTransparentColor, nullptr, monitor, spriteKind(),
                                this))
        return result;
    // The numbers are filled into the inner text first. The outer arg() puts its three texts in at
    // once, so a percent sign in the path is not taken for a place to fill.
    reportAssertion(QStringLiteral("%1 failed to stage picture '%2' %3")
                        .arg(m_qualifiedName, shownLocation(imagePath),
                             QStringLiteral("%1:(%2, %3) <= (%4, %5) to destRect={%6,%7,%8,%9}")
                                 .arg(monitor)
                                 .arg(sourceRect.w)
                                 .arg(sourceRect.h)
                                 .arg(naturalWidth)
                                 .arg(naturalHeight)
                                 .arg(left)
                                 .arg(top)
                                 .arg(width)
                                 .arg(height)),
                    187, kSource);
    return false;
}

// Draws the same surface as stage() but into the given target, and leaves out the base class's
// staging and the animations.
bool Picture::drawPreparedImage(platform::Surface* target)
{
    if (skip || !surface || !ensureSurface())
        return true;
    GraphicsBase* display = currentGraphics;
    return display
        && display->drawSurface(rectangle(), surface, sourceRect, hasTransparentColor, target, monitor, spriteKind(),
                                this);
}

// A null argument leaves that side as it is. An expression that exists already is kept and only
// gets the new text, so pointers to it stay valid.
void Picture::setSizeExpressions(const Expression* widthGiven, const Expression* heightGiven)
{
    if (widthGiven) {
        if (!widthExpression)
            widthExpression = new Expression(this, *widthGiven, VTExtent::Pct);
        widthExpression->setText(widthGiven->text());
    }
    if (heightGiven) {
        if (!heightExpression)
            heightExpression = new Expression(this, *heightGiven, VTExtent::Pct);
        heightExpression->setText(heightGiven->text());
    }
}

// Sets both sides, so initializeContent() will fit the image to them. An existing expression is
// reused here too.
void Picture::setSize(double w, double h, int unit)
{
    if (!widthExpression)
        widthExpression = new Expression(this, w, unit);
    if (!heightExpression)
        heightExpression = new Expression(this, h, unit);
    widthExpression->setExtent(VTExtent(w, unit));
    heightExpression->setExtent(VTExtent(h, unit));
}

} // namespace vortelan
