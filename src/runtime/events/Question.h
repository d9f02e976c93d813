#pragma once

#include "runtime/events/Trial.h"

namespace vortelan {

class Expression;
class VTFont;
class VTFontBase;

// A trial answered through controls of the run window rather than (or besides) keys: the rating
// scale and the open-ended text question. The input collector shows the controls when it arms the
// question's device and hides them when it disarms it; the question's preparation lays them out.
class Question : public Trial
{
public:
    Question(const QString& name, const QString& label, int type);
    ~Question() override;

    virtual bool layoutControls() = 0;
    bool hideControls() override = 0;
    bool showControls() override = 0;

    // The question's own font, else the defaults element's.
    VTFontBase* font() const;

    int parseAttribute(AttributeSetting& setting) override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    bool updateMouseCursor() override;

    Expression* horizontalPosition = nullptr;
    Expression* verticalPosition = nullptr;
    // Owned; null: the defaults element's font.
    VTFont* ownFont = nullptr;
    // The question takes the mouse and shows the pointer.
    bool mouse = true;
    std::int32_t monitor = 0;

protected:
    // The question's centre on its monitor's canvas, in canvas pixels.
    int centreX();
    int centreY();
    int canvasPixels(Expression* expression, bool vertical);
    void makeOwnFont();
};

} // namespace vortelan
