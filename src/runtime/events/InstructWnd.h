#pragma once

#include "runtime/model/PropertyBag.h"

#include <QHash>
#include <QString>

#include <memory>

namespace vortelan {

class Expression;
class HtmlPage;
class Instruct;
class Page;
class VTFontBase;
class WebBrowser;

// The rectangle of the primary run window that instruction pages are drawn in. It is no window of
// its own: it clears its rectangle once, works out where the page text goes, and then draws each
// page it is handed. The page loop keeps one while consecutive pages are of one kind.
class InstructWnd
{
public:
    InstructWnd();
    virtual ~InstructWnd();

    InstructWnd(const InstructWnd&) = delete;
    InstructWnd& operator=(const InstructWnd&) = delete;

    // Draws the empty window (a black edge round the instruct element's screen colour) and sets the
    // text rectangle; false when a fill failed or the present could not be recovered.
    virtual bool prepare();
    virtual void show(Page* page) = 0;

    // Where page text goes in a window rectangle: 20-pixel margins left, top and right, and above
    // the row of buttons of that height.
    static Rect textRectFor(const Rect& window, int buttonHeight);

    Instruct* instruct() const { return m_instruct; }
    // Window coordinates.
    const Rect& textRect() const { return m_textRect; }

protected:
    // Whether the text, set in the font, wraps within the text rectangle's width to no more than its
    // height; true where it cannot be measured.
    bool fitsText(const QString& text, VTFontBase* font) const;

    Instruct* m_instruct = nullptr;
    Rect m_textRect;
    int m_monitor = 0;
};

// Shows script-text pages through the display layer.
class PageWnd : public InstructWnd
{
public:
    void show(Page* page) override;
};

// Shows html pages in an embedded web browser over the text rectangle.
class HtmlPageWnd : public InstructWnd
{
public:
    HtmlPageWnd();
    ~HtmlPageWnd() override;

    bool prepare() override;
    void show(Page* page) override;
    // Shows the window's page, its sections with their values (the page's expressions compiled into
    // sections); false without a browser.
    virtual bool updateDocument(HtmlPage* page, QHash<QString, Expression*>& sections);

    const QString& location() const { return m_location; }

private:
    // What the window asks of its browser.
    bool createBrowser(const Rect& rect);
    bool navigateAndWait(const QString& location, HtmlPage* page, QHash<QString, Expression*>& sections);
    void destroyBrowser();

    QString m_location;
    bool m_hasBrowser = false;
    std::unique_ptr<WebBrowser> m_browser;
};

} // namespace vortelan
