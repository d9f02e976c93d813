#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/stimuli/VisualStimulus.h"

namespace vortelan {

// The built-in stimulus that fills one monitor's canvas with the screen colour. Every script has one
// for each monitor it uses ("monitor1", ...) and an unnamed copy of the first, which shares its colour.
class ClearScreen : public VisualStimulus
{
public:
    // The clear screen of a monitor (0-based), named "monitor" with the 1-based number.
    explicit ClearScreen(int monitorIndex);
    // The unnamed copy, sharing the other's colour and monitor.
    explicit ClearScreen(ClearScreen& other);
    ~ClearScreen() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    void applyDefaults() override;

    bool stage() override;
    // A clear screen never erases anything itself.
    bool erase() override { return true; }

    ColorValue& color() { return *m_color; }
    bool isCopy() const { return m_copy; }

private:
    ColorValue* m_color;
    bool m_copy;
};

} // namespace vortelan
