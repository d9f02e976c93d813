#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QString>

namespace vortelan {

class GraphicsBase;
class VTFont;
class VTFontBase;

// The text stimulus: the text of its current item in a font and colours, fitted to the text or set
// inside an area with justification. Bidirectional and shaped scripts are laid out by the display
// from the whole item text.
class Text : public VisualStimulus
{
public:
    Text(const QString& name, const QString& label);
    ~Text() override;

    // Element
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;

    // Stimulus
    bool prepare() override;
    bool stage() override;
    bool updateLayout() override;
    bool initializeContent() override;

    bool measure();
    void layoutText();
    // Draws the text into its surface in that colour (null: its own text colour).
    bool renderText(const ColorValue* colour = nullptr);

    // Either area expression given.
    bool hasArea() const { return widthExpression || heightExpression; }
    // The font the text draws with: its own, else the defaults element's.
    VTFontBase* effectiveFont() const;
    // Makes the text's own font (16 pt Arial) when it has none.
    VTFont* ownFont();
    const QString& shownText() const { return m_text; }

    // The measured text; inside an area its offsets from the stimulus's left and top.
    Rect textRect;
    ColorValue textBackgroundColor;
    ColorValue textColor;
    VTFont* font = nullptr; // owned
    // Indexes of horizontalAlignmentNames (center) and verticalAlignmentNames (top).
    int hjustify = 0;
    int vjustify = 2;
    bool italic = false;
    int fontQuality = 0;

private:
    bool rightToLeft() const;
    int justification() const { return hasArea() ? hjustify : 1; }
    // The surface of the text as it is now, made again when the display has let the old one go.
    bool ensureSurface(GraphicsBase* display);

    QString m_text;
};

} // namespace vortelan
