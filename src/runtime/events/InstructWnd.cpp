#include "runtime/events/InstructWnd.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/events/Instruct.h"
#include "runtime/events/Page.h"
#include "runtime/input/Input.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/Element.h"
#include "runtime/model/Script.h"

#include <QUrl>

namespace vortelan {

namespace {

const QString kSourceFile = QStringLiteral("win\\InstructWnd");

// A present that fails is recovered once.
bool presentOrRecover(GraphicsBase* display)
{
    return display->present(0) || display->recoverFromPresentFailure();
}

// Sections of a page run only when the page is the script's own: a local file, or one from the
// origin (scheme, host, port) the script itself came from. Anyone else's page is shown as it is.
bool mayRunSections(const Script* script, const QString& location)
{
    const LocationType kind = locationType(location);
    if (kind == LocationType::LocalPath || kind == LocationType::UncPath)
        return true;
    const QUrl page(location);
    const QUrl origin(script->scriptLocation.isEmpty() ? script->scriptPath : script->scriptLocation);
    return page.isValid() && !page.scheme().isEmpty() && page.scheme() == origin.scheme()
        && page.host() == origin.host() && page.port() == origin.port();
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
    if (!display->drawText(page->shownText(), m_instruct->textColor(), m_instruct->screenColor(), false,
                           GraphicsBase::AlignLeading, font, m_textRect, &m_textRect, rightToLeft, nullptr, m_monitor))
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
    navigateAndWait(m_location);
    htmlPage->updateText();
}

bool HtmlPageWnd::updateDocument(HtmlPage* page, QHash<QString, Expression*>& sections)
{
    Script* script = currentScript;
    QString html;
    if (!script || !mayRunSections(script, m_location) || !script->htmlContent(m_location, html)
        || !hasEmbeddedExpression(html))
        return true;
    QString expanded;
    Element::expandEmbeddedExpressions(page, html, expanded, sections);
    return setDocumentHtml(expanded);
}

// Seam: "Html stimulus, web browser, page and html page"
// The embedded web browser comes with the html stimulus. Until it is wired here, an html page that
// is shown says each step of its browser failed and shows nothing (its sections still run, as the
// page's update asks); plain pages never get here. Wired, each step answers false while there is
// no browser.
bool HtmlPageWnd::createBrowser(const Rect&)
{
    return reportAssertion(QStringLiteral("WebBrowser::create() failed"), __LINE__, kSourceFile);
}

bool HtmlPageWnd::navigateAndWait(const QString&)
{
    return reportAssertion(QStringLiteral("WebBrowser::navigateAndWait() failed"), __LINE__, kSourceFile);
}

bool HtmlPageWnd::setDocumentHtml(const QString&)
{
    return reportAssertion(QStringLiteral("WebBrowser::checkHtmlErrors() failed"), __LINE__, kSourceFile);
}

void HtmlPageWnd::destroyBrowser()
{
    m_hasBrowser = false;
}

} // namespace vortelan
