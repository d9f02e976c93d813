#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/stimuli/Stimulus.h"

#include <QList>
#include <QPoint>

#include <cstdint>

namespace platform {
class Surface;
} // namespace platform

namespace vortelan {

class AnimationBase;
class VTExtent;
class VTFontBase;

// Base of the stimuli that are drawn (clearscreen, clock, html, picture, shape, text, video): layout
// from script units to a rectangle of canvas pixels on one monitor, the surface the subclass makes
// and how the display draws it (plain, animated, draggable), erasing, animations and drag and drop.
class VisualStimulus : public Stimulus
{
public:
    VisualStimulus(const QString& name, const QString& label, int type);
    VisualStimulus(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~VisualStimulus() override;

    // Element
    bool isVisualStimulus() const override { return true; }
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // Stimulus
    bool erase() override;
    bool prepare() override;
    void release() override;
    bool stage() override;
    bool present() override;
    bool isPlaying() override { return isAnimating(); }
    int monitorIndex() const override { return monitor; }
    bool hasAnimations() const override { return !animations.isEmpty(); }
    bool startAnimations(std::int64_t nowMs) override;

    virtual bool updateLayout();
    // From canvas to window coordinates, clipped to the canvas with the source rectangle.
    virtual bool mapToScreen();
    // Edges included; never true for another monitor.
    virtual bool contains(int x, int y, int monitor) const;
    virtual bool applyAnimations(bool redraw);
    virtual bool isAnimating() const;
    virtual void setDropSource(bool on) { m_dropSource = on; }
    virtual bool isDropSource() const;
    virtual void setNeedsRedraw(bool on) { m_needsRedraw = on; }
    virtual bool needsRedraw() const { return m_needsRedraw; }
    virtual bool isDropTarget() const;
    virtual bool dropSourceSetting() const;
    virtual void randomPoint(QPoint& out) const;
    // Whether a point of the stimulus's box, drawn at bounds, lies on the stimulus itself: every point
    // of a box-shaped stimulus does; circles and triangles follow their outline.
    virtual bool outlineContains(const Rect& bounds, int x, int y) const;
    // Where the automatic responder points at the stimulus drawn at bounds: anywhere in the box;
    // circles and triangles at their centre, which lies on them.
    virtual QPoint responsePoint(const Rect& bounds) const;
    // 0 drawn at once, 1 an animated overlay, 2 a movable sprite.
    virtual int spriteKind() const;
    // The subclass makes its surface here.
    virtual bool initializeContent();

    // The rectangle for content of that size at the position, by the alignment.
    void layoutRectangle(int contentWidth, int contentHeight);
    bool isOver(VisualStimulus* target) const;
    void dropPosition(int pointerX, int pointerY, VTExtent& x, VTExtent& y) const;
    void setPosition(int x, int y, int monitor);
    // Places the stimulus at a point of the desktop, in pixels.
    virtual void setDesktopPosition(int x, int y);
    bool moveToMonitor(int monitor);

    bool isStaged() const { return m_staged; }
    Rect rectangle() const { return Rect{left, top, width, height}; }

    // Indexes of horizontalAlignmentNames and verticalAlignmentNames.
    int halign = 0;
    int valign = 1;
    ColorValue eraseColor;
    Expression* heightExpression = nullptr; // owned
    Expression* widthExpression = nullptr;  // owned
    platform::Surface* surface = nullptr;
    std::uint32_t generation = 0;
    Rect sourceRect;
    int naturalWidth = 0;
    int naturalHeight = 0;
    int destinationWidth = 0;
    int destinationHeight = 0;
    // 0-based, from /monitor.
    int monitor = 0;
    QList<AnimationBase*> animations; // owned
    ExpressionValue dropSourceValue;
    ExpressionValue dropTargetValue;
    ExpressionValue* dropX = nullptr; // owned
    ExpressionValue* dropY = nullptr; // owned
    // Indexes of dropPositionNames; -1 not given.
    int dropXMode = -1;
    int dropYMode = -1;

protected:
    // The "color", "colorred", "colorgreen" and "colorblue" properties of a stimulus filled with one
    // colour (shape, clearscreen), read and written through fillColorProperties.
    void registerFillColorProperties();
    // "fontheight" (read), "textcolor", "textbgcolor" and their channels of a stimulus that draws text
    // (text, clock); they answer 1 done, 0 failed, -1 for another property.
    static int getTextProperty(VTFontBase* font, const ColorValue& text, const ColorValue& background, int propertyId,
                               ExpressionValue& out);
    static int setTextColorProperty(ColorValue& text, ColorValue& background, int propertyId,
                                    const ExpressionValue& value);
    // The expression in pixels of the monitor's canvas (its own default unit); 0 without one.
    static int canvasPixels(Expression* expression, bool vertical, int monitor);

    // The colour the stimulus erases with: the script's screen colour unless /erase gave one.
    const ColorValue& effectiveEraseColor() const;

private:
    void initializeVisualMembers();

    bool m_dropSource = false;
    bool m_needsRedraw = false;
    bool m_staged = false;
};

} // namespace vortelan
