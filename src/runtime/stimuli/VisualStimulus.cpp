/*
 * Turns the position, size and alignment a script gives into a pixel rectangle on one monitor, and
 * follows the stimulus through preparing, staging, erasing and release. The expressions are
 * evaluated into left, top, width and height by updateLayout; mapToScreen then overwrites those
 * same four fields with clipped window coordinates, and hit tests, drop positions, erasing and the
 * eye tracker read whatever they hold at that moment. Animated and draggable stimuli are also
 * entered in the display's lists as raw pointers, so release and the destructor take them out
 * again. Script attributes and run-time properties write to the same members through
 * parseAttribute and setProperty.
 */
#include "runtime/stimuli/VisualStimulus.h"

#include "runtime/stimuli/AnimationBase.h"
#include "runtime/stimuli/ColorProperties.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/expressions/Expression.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/display/VTFont.h"

#include <algorithm>
#include <exception>
#include <random>

namespace vortelan {

namespace {

// The values are indexes into the keyword table the setting is parsed with, so their order must
// follow that table; -1, which is not listed here, stands for a setting that was not given.
enum DropMode { DropAnywhere = 0, DropBottom = 1, DropCenter = 2, DropLeft = 3, DropRight = 4, DropTop = 5 };
// Like the vertical values below, these are the indexes parseAttribute stores in halign and
// valign, and layoutRectangle switches on them. Reordering the keyword tables without these enums
// would silently change the layout.
enum HAlign { HCenter = 0, HLeft = 1, HRight = 2 };
enum VAlign { VBottom = 0, VCenter = 1, VTop = 2 };

} // namespace

VisualStimulus::VisualStimulus(const QString& name, const QString& label, int type) : Stimulus(name, label, type)
{
    initializeVisualMembers();
    // The qualified call registers this class's properties only. While a base constructor runs,
    // virtual dispatch does not reach a subclass's override, so a subclass has to register its
    // own.
    VisualStimulus::registerProperties();
}

VisualStimulus::VisualStimulus(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Stimulus(parent, name, kind, type)
{
    initializeVisualMembers();
    VisualStimulus::registerProperties();
}

VisualStimulus::~VisualStimulus()
{
    // The display holds plain pointers to this stimulus. They must go before the object does, or
    // the next walk through the lists would use freed memory; removeAll does nothing where the
    // stimulus is not listed.
    if (GraphicsBase* display = currentGraphics) {
        display->activeAnimations.removeAll(this);
        display->_spriteList.removeAll(this);
        if (surface)
            display->releaseSurface(surface);
    }
    // Animations, size expressions and drop coordinates are owned here. Those never set are null,
    // which delete accepts.
    qDeleteAll(animations);
    delete heightExpression;
    delete widthExpression;
    delete dropX;
    delete dropY;
}

// Runs once from either constructor, before the properties are registered. The alignment comes
// from the script's defaults if there are any already; otherwise the initial values of the header
// stay.
void VisualStimulus::initializeVisualMembers()
{
    if (Script* script = currentScript; script && script->defaultsSettings()) {
        halign = script->defaultsSettings()->horizontalAlignment;
        valign = script->defaultsSettings()->verticalAlignment;
    }
    eraseColor = ColorValue(this, 0xFFFFFFFFu);
    // The old expressions are deleted before the pointers are replaced. The new ones start at 0
    // percent and exist from here on, which is why the code below uses hPosition and vPosition
    // without a null check.
    delete hPosition;
    delete vPosition;
    hPosition = new Expression(this, 0.0, VTExtent::Pct);
    vPosition = new Expression(this, 0.0, VTExtent::Pct);
}

// Alignment is overwritten unconditionally, so calling this after the stimulus's own attributes
// were parsed would discard its halign and valign.
void VisualStimulus::applyDefaults()
{
    Script* script = currentScript;
    const DefaultsSettings* defaults = script ? script->defaultsSettings() : nullptr;
    if (!defaults)
        return;
    // The text is copied into the stimulus's own expression, not the pointer, so a later change of
    // the position leaves the shared defaults alone.
    if (defaults->hPosition)
        hPosition->setText(defaults->hPosition->text());
    if (defaults->vPosition)
        vPosition->setText(defaults->vPosition->text());
    halign = defaults->horizontalAlignment;
    valign = defaults->verticalAlignment;
}

void VisualStimulus::validate()
{
    Stimulus::validate();
    // An animated stimulus is first seen where its last animation starts.
    if (!animations.isEmpty() && currentGraphics) {
        // The start point replaces the position given in the script and is stored as pixels of the
        // current monitor, so later layouts begin there. Without a display there is no point to
        // compute and the script's position stays.
        const QPoint start = animations.last()->startPosition(monitor);
        hPosition->setExtent(VTExtent(start.x(), VTExtent::Px));
        vPosition->setExtent(VTExtent(start.y(), VTExtent::Px));
    }
}

// ---- Layout ----

void VisualStimulus::layoutRectangle(int contentWidth, int contentHeight)
{
    // Position first becomes an anchor point in canvas pixels; the alignments then decide which
    // edge or middle of the content lies on it. With x = 400 and a content width of 100, left
    // becomes 400 for HLeft, 300 for HRight and 350 for centred.
    const int x = canvasPixels(hPosition, false, monitor);
    const int y = canvasPixels(vPosition, true, monitor);
    width = contentWidth;
    height = contentHeight;
    switch (halign) {
    case HLeft:
        left = x;
        break;
    case HRight:
        left = x - contentWidth;
        break;
    default:
        // Integer division truncates towards zero, so an odd size puts its extra pixel right of
        // the anchor: a width of 101 gives 101 / -2 = -50, and x = 400 makes left 350 and the
        // right edge 451. The vertical centring below rounds the same way.
        left = x + contentWidth / -2;
        break;
    }
    switch (valign) {
    case VBottom:
        // Canvas y grows downwards, so bottom alignment puts the content above the anchor: y = 300
        // with height 80 gives top 220.
        top = y - contentHeight;
        break;
    case VTop:
        top = y;
        break;
    default:
        top = y + contentHeight / -2;
        break;
    }
}

bool VisualStimulus::updateLayout()
{
    // The source rectangle starts over as the whole natural picture on each layout, because
    // mapToScreen hands it to the clipping, which may have cut it down for an earlier frame.
    sourceRect = Rect{0, 0, naturalWidth, naturalHeight};
    layoutRectangle(destinationWidth, destinationHeight);
    return true;
}

// Needs a fresh updateLayout before each call: it reads the rectangle as canvas coordinates and
// writes window coordinates back into the same fields, so a second call without a layout between
// them would convert twice. The result is what the clipping answers, or that of reportAssertion
// without a display.
bool VisualStimulus::mapToScreen()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("currentGraphics")), __LINE__,
                               QStringLiteral("VisualStimulus"));
    Rect rect = rectangle();
    display->canvasToWindow(&rect, monitor);
    // Both rectangles go in together, so that a part cut off the destination can be cut off the
    // source as well and the picture keeps its scale.
    const bool clipped = display->clipToCanvas(&rect, &sourceRect, monitor);
    left = rect.x;
    top = rect.y;
    width = rect.w;
    height = rect.h;
    return clipped;
}

bool VisualStimulus::contains(int x, int y, int monitorIndex) const
{
    // Both edges count, so left = 10 and width = 5 accepts x from 10 to 15, six columns. The point
    // has to be in the same coordinates the rectangle currently holds.
    return monitorIndex == monitor && left <= x && x <= left + width && top <= y && y <= top + height;
}

bool VisualStimulus::initializeContent()
{
    return true;
}

// ---- Presentation ----

bool VisualStimulus::prepare()
{
    // A second call while the stimulus is still prepared is a successful no-op; release clears the
    // flag and makes the next call do the work again. The natural size is zeroed first so that no
    // size of an earlier item survives.
    if (m_prepared || skip)
        return true;
    naturalWidth = 0;
    naturalHeight = 0;
    return Stimulus::prepare();
}

bool VisualStimulus::stage()
{
    GraphicsBase* display = currentGraphics;
    // An animated stimulus enters the active list once. If it is already there, control falls
    // through, and the same test keeps it from being added as a sprite too, so it is never driven
    // from both lists by this method.
    if (display && hasAnimations() && !display->isActiveAnimation(this)) {
        display->addActiveAnimation(this);
        m_staged = true;
        return true;
    }
    if (display && isDropSource() && !display->isActiveAnimation(this))
        display->addSprite(this);
    m_staged = true;
    return true;
}

// Draws nothing; it only reports the onset with the current rectangle to the eye tracker. Without
// a script or a tracker that counts as success.
bool VisualStimulus::present()
{
    Script* script = currentScript;
    if (!script || !script->eyeTracker)
        return true;
    QString item;
    // The tracker's record needs a name for what was shown, so a stimulus without a current item,
    // or with an empty one, reports its qualified name instead.
    if (!currentItem(item) || item.isEmpty())
        item = qualifiedName();
    return script->eyeTracker->stimulusOnset(qualifiedName(), item, left, top, left + width, top + height);
}

// A setting of -1 means no erase colour was chosen. The order is then the script's screen colour,
// the defaults' screen colour and last the stimulus's own eraseColor. The result is a reference to
// one of those objects, not a copy.
const ColorValue& VisualStimulus::effectiveEraseColor() const
{
    Script* script = currentScript;
    if (eraseSetting == -1 && script) {
        if (script->screenColor)
            return *script->screenColor;
        if (script->defaultsSettings())
            return script->defaultsSettings()->screenColor;
    }
    return eraseColor;
}

bool VisualStimulus::erase()
{
    // Zero turns erasing off, and leaving the picture in place is then a success, unlike a missing
    // display below.
    if (eraseSetting == 0)
        return true;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    return display->fillBackBufferRect(rectangle(), effectiveEraseColor(), monitor);
}

void VisualStimulus::release()
{
    // Only a prepared stimulus has anything to undo, so repeated calls do nothing. A skipped
    // stimulus is left alone just as prepare leaves it alone.
    if (!m_prepared || skip)
        return;
    m_staged = false;
    if (GraphicsBase* display = currentGraphics) {
        if (hasAnimations())
            display->activeAnimations.removeOne(this);
        if (isDropSource() && display->_spriteList.contains(this)) {
            display->removeSprite(this);
            // Only the run-time flag is cleared. dropSourceValue stays, so isDropSource goes back
            // to answering by the property alone.
            m_dropSource = false;
            m_needsRedraw = false;
        }
        if (surface)
            display->releaseSurface(surface);
    }
    // The pointer is cleared after the surface went back to the display; otherwise the destructor
    // would release it a second time.
    surface = nullptr;
    generation = 0;
    naturalWidth = naturalHeight = 0;
    destinationWidth = destinationHeight = 0;
    m_prepared = false;
}

// ---- Animations ----

bool VisualStimulus::startAnimations(std::int64_t nowMs)
{
    if (skip || animations.isEmpty())
        return true;
    GraphicsBase* display = currentGraphics;
    if (display && display->isActiveAnimation(this)) {
        for (AnimationBase* animation : qAsConst(animations)) {
            if (!animation->isActive(nowMs))
                display->activeAnimations.removeOne(this);
        }
        return true;
    }
    for (AnimationBase* animation : qAsConst(animations))
        animation->start(nowMs);
    return true;
}

bool VisualStimulus::isAnimating() const
{
    Script* script = currentScript;
    // Without a script there is no clock, and the animations are asked about time 0.
    const std::int64_t now = script ? script->elapsedMs() : 0;
    for (AnimationBase* animation : animations) {
        if (animation->isActive(now))
            return true;
    }
    return false;
}

bool VisualStimulus::applyAnimations(bool redraw)
{
    // An animation that ran out since the last frame still gets its last move: it ends on its last
    // point, not wherever the last frame before its end happened to leave it.
    for (AnimationBase* animation : qAsConst(animations)) {
        // Animations that were not started are passed over. The first one that fails ends the
        // loop, so those after it do not move in this frame.
        if (animation->started && !animation->animate(*this, redraw))
            return false;
    }
    return true;
}

int VisualStimulus::spriteKind() const
{
    // Animation wins over dragging: a stimulus that has both is reported as an animated overlay,
    // which matches the order stage uses.
    if (hasAnimations())
        return 1;
    return isDropSource() ? 2 : 0;
}

// ---- Drag and drop ----

bool VisualStimulus::isDropSource() const
{
    // Either source is enough: the flag set at run time through setDropSource or the script's
    // property. dropSourceSetting below reads the property alone, so a caller can tell the two
    // apart.
    return m_dropSource || dropSourceValue.resolved().toBool();
}

bool VisualStimulus::isDropTarget() const
{
    return dropTargetValue.resolved().toBool();
}

bool VisualStimulus::dropSourceSetting() const
{
    return dropSourceValue.resolved().toBool();
}

void VisualStimulus::randomPoint(QPoint& out) const
{
    std::mt19937 generator(RandomGenerator::drawSeed());
    // Both bounds of the distribution are included: width 100 gives offsets 0 to 100, the same
    // edges contains accepts. qMax keeps the range valid, since an upper bound below the lower one
    // is undefined behaviour; a negative width then gives left itself.
    std::uniform_int_distribution<int> dx(0, qMax(0, width));
    std::uniform_int_distribution<int> dy(0, qMax(0, height));
    out = QPoint(left + dx(generator), top + dy(generator));
}

bool VisualStimulus::outlineContains(const Rect&, int, int) const
{
    return true;
}

QPoint VisualStimulus::responsePoint(const Rect& bounds) const
{
    RandomGenerator generator;
    // The upper bound passed is the last pixel inside the box: x = 10 and w = 5 ask for 10 to 14,
    // so the right and bottom edges themselves are left out, unlike in randomPoint.
    return QPoint(generator.uniform(bounds.x, bounds.x + bounds.w - 1), generator.uniform(bounds.y, bounds.y + bounds.h - 1));
}

bool VisualStimulus::isOver(VisualStimulus* target) const
{
    if (!target)
        return false;
    if (target == this)
        return true;
    // The test uses this stimulus's centre, not the pointer, and only for a target on the same
    // monitor that fixes a place on both axes. An axis that was not given is -1 and passes;
    // DropAnywhere on either axis makes the answer false.
    if (target->monitorIndex() == monitor && target->dropXMode != DropAnywhere && target->dropYMode != DropAnywhere)
        return target->contains(left + width / 2, top + height / 2, monitor);
    return false;
}

void VisualStimulus::dropPosition(int pointerX, int pointerY, VTExtent& x, VTExtent& y) const
{
    // Explicit coordinates win over the modes, but only when both are present; with just one of
    // them set, the modes decide both axes.
    if (dropX && dropY) {
        x = dropX->resolved().toExtent();
        y = dropY->resolved().toExtent();
        return;
    }
    GraphicsBase* display = currentGraphics;
    // Without a display the rectangle is empty, so no canvas offset is applied further down.
    const Rect canvas = display ? display->canvasRect(monitor) : Rect{};
    const bool offsetByCanvas = canvas.x + canvas.w > 0 && canvas.y + canvas.h > 0;
    int px = 0;
    switch (dropXMode) {
    case -1:
    case DropCenter:
        // Half the width is asked of the display as 50 percent of this box; without a display it
        // is plain integer halving. A mode of -1 shares this case, so a position that was not
        // given means the centre.
        px = left + (display ? display->toPixels(50, false, VTExtent::Pct, width, height, monitor) : width / 2);
        break;
    case DropAnywhere:
        px = pointerX;
        break;
    case DropLeft:
        px = left;
        break;
    case DropRight:
        px = left + width;
        break;
    default:
        postExecutionError(QStringLiteral("Invalid dropposition setting for x-axis."));
        break;
    }
    if (offsetByCanvas)
        px -= canvas.x;
    int py = 0;
    switch (dropYMode) {
    case -1:
    case DropCenter:
        py = top + (display ? display->toPixels(50, true, VTExtent::Pct, width, height, monitor) : height / 2);
        break;
    case DropAnywhere:
        py = pointerY;
        break;
    case DropBottom:
        py = top + height;
        break;
    case DropTop:
        py = top;
        break;
    default:
        postExecutionError(QStringLiteral("Invalid dropposition setting for y-axis."));
        break;
    }
    if (offsetByCanvas)
        py -= canvas.y;
    x = VTExtent(px, VTExtent::Px);
    y = VTExtent(py, VTExtent::Px);
}

void VisualStimulus::setPosition(int x, int y, int monitorIndex)
{
    hPosition->setExtent(VTExtent(x, VTExtent::Px));
    vPosition->setExtent(VTExtent(y, VTExtent::Px));
    if (monitorIndex != monitor)
        moveToMonitor(monitorIndex);
}

void VisualStimulus::setDesktopPosition(int x, int y)
{
    GraphicsBase* display = currentGraphics;
    const int found = display ? display->monitorAt(x, y) : -1;
    if (found < 0) {
        setPosition(x, y, monitor);
        return;
    }
    const Rect desktop = display->desktopRect(found);
    setPosition(x - desktop.x, y - desktop.y, found);
}

bool VisualStimulus::moveToMonitor(int monitorIndex)
{
    monitor = monitorIndex;
    const bool wasPrepared = m_prepared;
    release();
    if (wasPrepared && !prepare()) {
        reportAssertion(QStringLiteral("Failed to prepare %1 after swap to monitor %2!").arg(m_qualifiedName).arg(monitor),
                        843, QStringLiteral("VisualStimulus"));
        return false;
    }
    return true;
}

// ---- Settings ----

int VisualStimulus::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::animation:
        return parseAnimation(value, animations);
    case AttributeId::dropposition:
        return parseDropPosition(value, dropXMode, dropYMode, dropX, dropY);
    case AttributeId::dropsource:
        return parseValue(value, dropSourceValue);
    case AttributeId::droptarget:
        return parseValue(value, dropTargetValue);
    case AttributeId::erase:
        return parseErase(value, eraseSetting, &eraseColor);
    case AttributeId::halign:
    case AttributeId::valign: {
        const bool horizontal = setting.id == AttributeId::halign;
        int index = -1;
        const int result = checkTrailingText(
            value,
            horizontal ? readKeywordSetting(value, 0, horizontalAlignmentNames, horizontalAlignmentNameCount, index)
                       : readKeywordSetting(value, 0, verticalAlignmentNames, verticalAlignmentNameCount, index),
            -1);
        if (index >= 0)
            (horizontal ? halign : valign) = index;
        return result;
    }
    case AttributeId::height:
    case AttributeId::width: {
        Expression*& slot = setting.id == AttributeId::height ? heightExpression : widthExpression;
        delete slot;
        slot = new Expression(this, value, VTExtent::Pct);
        return value.size();
    }
    case AttributeId::hposition:
        hPosition->setText(value);
        return value.size();
    case AttributeId::vposition:
        vPosition->setText(value);
        return value.size();
    case AttributeId::monitor: {
        int number = 0;
        int reached = readIntegerInRange(value, 0, 1, 2147483647, number);
        // A number past 32 bits reads as the largest one, and would be looked for as that monitor.
        const QString digits = value.left(std::max(reached, 0)).trimmed();
        bool fits = false;
        if (reached >= 0 && number == 2147483647 && (digits.toLongLong(&fits) > 2147483647 || !fits)) {
            scriptErrorArg(QStringLiteral("%1 is invalid. Value must be an integer from 1 to 2147483647."), digits);
            reached = -1;
        }
        if (reached >= 0) {
            monitor = number - 1;
            if (Script* script = currentScript)
                script->useMonitor(this, monitor);
        }
        return checkTrailingText(value, reached, -1);
    }
    case AttributeId::position: {
        Expression* x = nullptr;
        Expression* y = nullptr;
        const int result = parsePosition(value, x, y);
        if (x && y) {
            hPosition->setText(x->text());
            vPosition->setText(y->text());
        }
        delete x;
        delete y;
        return result;
    }
    case AttributeId::size: {
        Expression* w = nullptr;
        Expression* h = nullptr;
        const int result = parseSize(value, w, h, VTExtent::Px);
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
    default:
        return Stimulus::parseAttribute(setting);
    }
}

// ---- Properties ----

void VisualStimulus::registerProperties()
{
    const int alias = aliasPropertyId;
    for (int id : {PropertyId::hposition, PropertyId::vposition, PropertyId::width, PropertyId::height,
                   PropertyId::left, PropertyId::right, PropertyId::top, PropertyId::bottom, PropertyId::monitor,
                   PropertyId::erasecolor, PropertyId::erasecolorred, PropertyId::erasecolorgreen,
                   PropertyId::erasecolorblue, PropertyId::dropsource, PropertyId::droptarget, PropertyId::dropx,
                   PropertyId::dropy})
        registerProperty(id, false, -1, alias);
}

void VisualStimulus::registerFillColorProperties()
{
    const int alias = aliasPropertyId;
    for (int id : {PropertyId::color, PropertyId::colorred, PropertyId::colorgreen, PropertyId::colorblue})
        registerProperty(id, false, -1, alias);
}

int VisualStimulus::canvasPixels(Expression* expression, bool vertical, int monitor)
{
    GraphicsBase* display = currentGraphics;
    if (!expression || !display)
        return 0;
    ExpressionValue value;
    expression->evaluate(value);
    return display->valueToCanvasPixels(value, vertical, expression->defaultUnit(), monitor);
}

int VisualStimulus::getTextProperty(VTFontBase* font, const ColorValue& text, const ColorValue& background,
                                    int propertyId, ExpressionValue& out)
{
    if (propertyId == PropertyId::fontheight) {
        if (!font)
            return 0;
        out.setExtent(font->size());
        return 1;
    }
    const int done = textColorProperties.get(text, propertyId, out);
    return done >= 0 ? done : textBackgroundColorProperties.get(background, propertyId, out);
}

int VisualStimulus::setTextColorProperty(ColorValue& text, ColorValue& background, int propertyId,
                                         const ExpressionValue& value)
{
    const int done = textColorProperties.set(text, propertyId, value);
    return done >= 0 ? done : textBackgroundColorProperties.set(background, propertyId, value);
}

bool VisualStimulus::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::hposition:
        return hPosition->evaluate(out);
    case PropertyId::vposition:
        return vPosition->evaluate(out);
    case PropertyId::width:
    case PropertyId::height: {
        Expression* expression = property.id() == PropertyId::width ? widthExpression : heightExpression;
        if (!expression) {
            out.setInt(0);
            return true;
        }
        return expression->evaluate(out);
    }
    case PropertyId::left:
        out.setExtent(VTExtent(left, VTExtent::Px));
        return true;
    case PropertyId::top:
        out.setExtent(VTExtent(top, VTExtent::Px));
        return true;
    case PropertyId::right:
        out.setExtent(VTExtent(left + width, VTExtent::Px));
        return true;
    case PropertyId::bottom:
        out.setExtent(VTExtent(top + height, VTExtent::Px));
        return true;
    case PropertyId::monitor:
        out.setInt(monitor + 1);
        return true;
    case PropertyId::dropsource:
        out = dropSourceValue;
        return true;
    case PropertyId::droptarget:
        out = dropTargetValue;
        return true;
    case PropertyId::dropx:
    case PropertyId::dropy: {
        const ExpressionValue* stored = property.id() == PropertyId::dropx ? dropX : dropY;
        if (stored)
            out = *stored;
        else
            out.setInt(0);
        return true;
    }
    default: {
        const int done = eraseColorProperties.get(eraseColor, property.id(), out);
        return done < 0 ? Stimulus::getProperty(property, out) : done == 1;
    }
    }
}

bool VisualStimulus::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::hposition:
        return hPosition->setValue(value);
    case PropertyId::vposition:
        return vPosition->setValue(value);
    case PropertyId::width:
    case PropertyId::height: {
        Expression*& slot = property.id() == PropertyId::width ? widthExpression : heightExpression;
        if (!slot)
            slot = new Expression(this);
        return slot->setValue(value);
    }
    case PropertyId::left:
    case PropertyId::top:
    case PropertyId::right:
    case PropertyId::bottom:
        return false;
    case PropertyId::monitor: {
        const std::int64_t n = value.toInt64();
        if (n == monitor + 1)
            return true;
        GraphicsBase* display = currentGraphics;
        if (!display || n < 1 || n > display->monitorCount() || !display->isMonitorActive(int(n - 1)))
            return false;
        return moveToMonitor(int(n - 1));
    }
    case PropertyId::dropsource:
        dropSourceValue = value;
        return true;
    case PropertyId::droptarget:
        dropTargetValue = value;
        return true;
    case PropertyId::dropx:
    case PropertyId::dropy: {
        ExpressionValue*& slot = property.id() == PropertyId::dropx ? dropX : dropY;
        if (!slot)
            slot = new ExpressionValue;
        *slot = value;
        return true;
    }
    default: {
        const int done = eraseColorProperties.set(eraseColor, property.id(), value);
        return done < 0 ? Stimulus::setProperty(property, value) : done == 1;
    }
    }
}

} // namespace vortelan
