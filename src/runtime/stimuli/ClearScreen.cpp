/*
 * Fills a monitor's canvas with one colour, which also answers the fill colour properties. The
 * colour starts as the script's screen colour and is taken from there again by applyDefaults. A
 * copy points to the same colour object, so a change through either shows in both.
 */
#include "runtime/stimuli/ClearScreen.h"

#include "runtime/model/DefaultsSettings.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/ColorProperties.h"

namespace vortelan {

ClearScreen::ClearScreen(int monitorIndex)
    : VisualStimulus(QStringLiteral("monitor%1").arg(monitorIndex + 1), QString(), ElementType::clearscreen),
      m_color(new ColorValue(this, 0xFFFFFFFFu)), m_copy(false)
{
    monitor = monitorIndex;
    Script* script = currentScript;
    if (script && script->defaultsSettings())
        m_color->assign(script->defaultsSettings()->screenColor);
    ClearScreen::registerProperties();
}

// The colour stays owned by the other clear screen, which must outlive this copy.
ClearScreen::ClearScreen(ClearScreen& other)
    : VisualStimulus(QString(), QString(), ElementType::clearscreen), m_color(other.m_color), m_copy(true)
{
    monitor = other.monitor;
    ClearScreen::registerProperties();
}

ClearScreen::~ClearScreen()
{
    // Only the owner deletes the colour; a copy doing so would free it twice.
    if (!m_copy)
        delete m_color;
}

void ClearScreen::applyDefaults()
{
    // Resetting through a copy would overwrite the owner's colour.
    if (m_copy)
        return;
    VisualStimulus::applyDefaults();
    Script* script = currentScript;
    if (script && script->defaultsSettings())
        m_color->assign(script->defaultsSettings()->screenColor);
}

bool ClearScreen::stage()
{
    if (!VisualStimulus::stage())
        return false;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    return display->fillBackBufferRect(display->canvasRect(monitor), *m_color, monitor);
}

void ClearScreen::registerProperties()
{
    registerFillColorProperties();
}

bool ClearScreen::getProperty(const Property& property, ExpressionValue& out)
{
    const int done = fillColorProperties.get(*m_color, property.id(), out);
    // A negative answer means the property is not a colour one, so the base class gets it; 0 is a
    // failure and ends here.
    return done < 0 ? VisualStimulus::getProperty(property, out) : done == 1;
}

bool ClearScreen::setProperty(const Property& property, const ExpressionValue& value)
{
    const int done = fillColorProperties.set(*m_color, property.id(), value);
    return done < 0 ? VisualStimulus::setProperty(property, value) : done == 1;
}

} // namespace vortelan
