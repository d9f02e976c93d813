#include "runtime/events/InstructWnd.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/events/Instruct.h"
#include "runtime/events/Page.h"
#include "runtime/input/Input.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/VTExtent.h"
#include "runtime/model/Script.h"

#include <cmath>
#include <memory>

namespace vortelan {

namespace {

const QString kSourceFile = QStringLiteral("win\\InstructWnd");

// A present that fails is recovered once.
bool presentOrRecover(GraphicsBase* display)
{
    return display->present(0) || display->recoverFromPresentFailure();
}

} // namespace

InstructWnd::InstructWnd() = default;

InstructWnd::~InstructWnd() = default;

bool InstructWnd::prepare()
{
    Script* script = currentScript;
    m_instruct = script ? script->instruct : nullptr;
    GraphicsBase* display = currentGraphics;
    if (!m_instruct || !display)
        return false;
    const Rect window = m_instruct->windowRect();
    if (!display->fillBackBufferRect(window, ColorValue(nullptr, 0u), m_monitor))
        return false;

    Rect inner = window;
    const auto shrink = [](int& origin, int& extent) {
        if (extent >= 2) {
            origin += 1;
            extent -= 2;
        } else {
            origin += extent / 2;
            extent = 0;
        }
    };
    shrink(inner.x, inner.w);
    shrink(inner.y, inner.h);
    if (!display->fillBackBufferRect(inner, m_instruct->screenColor(), m_monitor))
        return false;
    if (!presentOrRecover(display))
        return false;
    m_textRect = textRectFor(window, m_instruct->nextButtonRect().h);
    return true;
}

bool InstructWnd::fitsText(const QString& text, VTFontBase* font) const
{
    GraphicsBase* display = currentGraphics;
    int width = m_textRect.w;
    int height = m_textRect.h;
    return !display || width <= 0 || height <= 0
           || !display->measureText(text, font, GraphicsBase::AlignLeading, &width, &height, m_monitor)
           || height <= m_textRect.h;
}

Rect InstructWnd::textRectFor(const Rect& window, int buttonHeight)
{
    return Rect{window.x + 20, window.y + 20, window.w - 40, window.h - buttonHeight - 40};
}

void PageWnd::show(Page* page)
{
    GraphicsBase* display = currentGraphics;
    if (!page || !m_instruct || !display)
        return;
    page->updateText();
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    VTFontBase* font = m_instruct->font() ? static_cast<VTFontBase*>(m_instruct->font())
                                          : defaults ? static_cast<VTFontBase*>(defaults->font()) : nullptr;
    const bool rightToLeft = defaults && defaults->isBidirectional();
    // A text taller than its window is set smaller until it fits, so that its last lines show.
    std::unique_ptr<VTFontBase> fitted;
    if (font && !fitsText(page->shownText(), font)) {
        const VTExtent size = font->size();
        for (int step = 1; step <= 20; ++step) {
            fitted = std::make_unique<VTFontBase>(font->owner, *font, m_monitor);
            fitted->setSize(ExpressionValue(VTExtent{size.value * std::pow(0.9, step), size.unit}));
            if (fitsText(page->shownText(), fitted.get()))
                break;
        }
    }
    if (!display->drawText(page->shownText(), m_instruct->textColor(), m_instruct->screenColor(), false,
                           GraphicsBase::AlignLeading, fitted ? fitted.get() : font, m_textRect, &m_textRect, rightToLeft,
                           nullptr, m_monitor))
        return;
    if (!presentOrRecover(display))
        return;
    page->releaseShownText();
}

// ---- Html page window ----

HtmlPageWnd::HtmlPageWnd() = default;

HtmlPageWnd::~HtmlPageWnd()
{
    if (m_hasBrowser)
        destroyBrowser();
}

bool HtmlPageWnd::prepare()
{
    if (!InstructWnd::prepare())
        return false;
    Rect rect = m_textRect;
    if (RunWindow* window = findRunWindow(m_monitor))
        rect.y -= window->scrollOffset();
    m_hasBrowser = createBrowser(rect);
    return m_hasBrowser;
}

void HtmlPageWnd::show(Page* page)
{
    auto* htmlPage = dynamic_cast<HtmlPage*>(page);
    if (!htmlPage || !m_instruct)
        return;
    m_location = htmlPage->file();
    if (m_instruct->inputDevice().kind != InputKind::Instruct) {
        // Html pages take the mouse.
        if (RunWindow* window = primaryRunWindow())
            window->setCursor(true, true);
    }
    // The page's text: it comes with its sections' values (updateDocument).
    htmlPage->updateText();
    // The page was hidden behind the window's colour until it came, with its sections' values.
    if (m_browser && m_browser->hasWindow())
        m_browser->reveal();
}

bool HtmlPageWnd::updateDocument(HtmlPage* page, QHash<QString, Expression*>& sections)
{
    // Sections run only on the script's own pages; anyone else's page is shown as it is. They are
    // filled in before the page loads, so that the page's own scripts run on what is shown.
    return navigateAndWait(m_location, page, sections);
}

bool HtmlPageWnd::createBrowser(const Rect& rect)
{
    if (!m_browser)
        m_browser = std::make_unique<WebBrowser>();
    // Its blank page stands in the window's own colour until the page has loaded.
    const ColorValue blank = m_instruct->screenColor();
    return m_browser->create(rect, m_monitor, true, true, &blank);
}

bool HtmlPageWnd::navigateAndWait(const QString& location, HtmlPage* page, QHash<QString, Expression*>& sections)
{
    if (!m_browser || !m_browser->hasWindow())
        return false;
    m_browser->navigateAndWait(location, page, &sections);
    return true;
}

void HtmlPageWnd::destroyBrowser()
{
    m_browser.reset();
    m_hasBrowser = false;
}

} // namespace vortelan
