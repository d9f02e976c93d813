#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QString>

namespace vortelan {

class Expression;

// The picture stimulus: the image file of its current item, optionally fitted into a size with its
// aspect ratio kept and with one colour made transparent. Every image of its items is decoded into the
// display's cache when the items are set, so presenting only makes or reuses a surface.
class Picture : public VisualStimulus
{
public:
    Picture(const QString& name, const QString& label, int type = ElementType::picture);
    // A picture made by another element (a survey image), named after its owner.
    Picture(Element* parent, const QString& name, ElementCreationKind kind, int type = ElementType::picture);
    ~Picture() override;

    // Element
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // Stimulus
    bool prepare() override;
    bool stage() override;
    void loadItems() override;
    bool initializeContent() override;

    // Makes the surface again when the display's targets were made anew; true without a size.
    bool ensureSurface();
    // Draws the prepared image into a target (null: the monitor's back buffer); true with nothing
    // drawn when the picture is skipped or has no surface.
    bool drawPreparedImage(platform::Surface* target);
    // The given texts replace the picture's own size expressions (made, in pct, when missing); a null
    // argument leaves that side alone.
    void setSizeExpressions(const Expression* width, const Expression* height);
    // Both size expressions become these numbers in a unit (an index of unitNames).
    virtual void setSize(double width, double height, int unit);

    QString imagePath;
    ColorValue transparentColor;
    bool hasTransparentColor = false;
};

} // namespace vortelan
