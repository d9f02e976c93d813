#include "runtime/stimuli/ClearScreen.h"

#include "runtime/model/DefaultsSettings.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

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

ClearScreen::ClearScreen(ClearScreen& other)
    : VisualStimulus(QString(), QString(), ElementType::clearscreen), m_color(other.m_color), m_copy(true)
{
    monitor = other.monitor;
    ClearScreen::registerProperties();
}

ClearScreen::~ClearScreen()
{
    if (!m_copy)
        delete m_color;
}

void ClearScreen::applyDefaults()
{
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
    const int alias = aliasPropertyId;
    for (int id : {PropertyId::color, PropertyId::colorred, PropertyId::colorgreen, PropertyId::colorblue})
        registerProperty(id, false, -1, alias);
}

bool ClearScreen::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::color:
        out.setColor(*m_color);
        return true;
    case PropertyId::colorred:
        return m_color->getRed(out);
    case PropertyId::colorgreen:
        return m_color->getGreen(out);
    case PropertyId::colorblue:
        return m_color->getBlue(out);
    default:
        return VisualStimulus::getProperty(property, out);
    }
}

bool ClearScreen::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::color: {
        ColorValue colour;
        if (!value.toColor(colour))
            return false;
        m_color->assign(colour);
        return true;
    }
    case PropertyId::colorred:
        return m_color->setRed(value);
    case PropertyId::colorgreen:
        return m_color->setGreen(value);
    case PropertyId::colorblue:
        return m_color->setBlue(value);
    default:
        return VisualStimulus::setProperty(property, value);
    }
}

} // namespace vortelan
