#pragma once

#include "runtime/model/Element.h"
#include "runtime/model/PropertyBag.h"

#include <QHash>
#include <QString>

namespace vortelan {

class ColorValue;
class CorrectResponseValues;
class Expression;
class List;
class ValidResponseValues;
class VTFont;
class VTFontBase;

namespace survey {

class SurveyPage;

// Base of every question a survey page shows: captions, images, text boxes, sliders and the option
// items. It lays out the numbered caption block below a y on the page, checks the answer against the
// item's response sets and names the data columns; the item kinds add the window controls and the
// way an answer is read from them. The page drives every kind through the virtual operations below.
//
// Where an operation takes the name of a setting, the member that holds the setting is named
// <setting>Value (a font, colour or text) or <setting>Expression.
class SurveyItem : public Element
{
public:
    SurveyItem(const QString& name, const QString& label, int type);
    // An item made by another element (the text box of an option item's "other" entry), named after
    // its owner.
    SurveyItem(Element* owner, const QString& name, int type);
    ~SurveyItem() override;

    // ==== Element and PropertyBag ====
    int parseAttribute(AttributeSetting& setting) override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;

    // ==== What the page calls; the item kinds override them ====
    // draw, then showControls.
    virtual bool display();
    // drawOnPage, and what the kind shows on the window itself.
    virtual bool draw();
    // What the item keeps on the page's surface (caption and subcaption; the kinds add theirs): all
    // that a scroll needs drawn again.
    virtual bool drawOnPage();
    // Creates, or moves and shows, the item's window controls.
    virtual bool showControls() = 0;
    // Places the controls under the caption block (from itemRect's bottom plus fontHeight) within
    // layoutBounds, and unites their rectangles into itemRect.
    virtual bool layoutControls(bool relayout) = 0;
    virtual bool prepare(SurveyPage* page, int questionNumber, int y);
    // The layout of prepare without expansion or mapping, for the page's height estimate.
    virtual void measure(Rect& out, SurveyPage* page, int questionNumber, int y);
    virtual bool layoutCaption(int width);
    virtual bool layoutSubcaption(int width);
    // When prepared: the response sets' codes cleared, the answer cached, the layout reset.
    virtual void release();
    virtual QString responseText(int column) = 0;
    virtual void setFocus() = 0;
    virtual bool isCorrect();
    virtual bool isAutoPositioned() const;
    virtual Rect rect() const;
    virtual bool redraw();
    virtual bool clearArea();
    // Hides the item's window controls.
    virtual bool updateControls();
    virtual bool resetLayout();
    virtual void setCaption(const QString& text);
    virtual QString caption() const;
    virtual Rect bounds() const;
    // The item answers and takes a question number.
    virtual bool hasResponse() const;
    virtual int columnCount() const;
    virtual void setPosition(int x, int y);
    // The caption gap in vertical pixels, 0 without a caption block.
    virtual int fontHeight();
    virtual void makeMonkeyResponse() = 0;
    virtual void setResponse(int column, const QString& text) = 0;
    virtual bool hasControl() const = 0;
    // The item's name, or "page_item" for an item that two pages ask; kept in columnNameText.
    virtual QString columnName(int column, SurveyPage* page);
    virtual bool mapToScreen();
    virtual bool validateResponse();
    virtual bool highlightOptions();
    virtual bool expandCaption();
    virtual bool numberCaption(int questionNumber);
    // Copies the controls' state into _cachedResponse (and the kind's own caches).
    virtual void cacheResponses() = 0;

    // validateResponse, then the caption drawn again in the text colour or in red; always true, and
    // nothing drawn, under the automatic responder.
    bool checkResponse();
    // layoutBounds and itemRect from the page's margins, /position and /size.
    bool layoutPosition(int y);

    // The effective fonts and text colour: the item's own, else its page's, else the item's own
    // defaults.
    VTFontBase* itemFont();
    VTFontBase* responseFont();
    VTFontBase* subcaptionFont();
    ColorValue textColor();

    // Pixels of an Expression on the item's monitor (0 for none).
    int pixels(Expression* expression, bool vertical) const;

    // ==== Members ====
    // /defaultresponse: the answer when the page has none recorded.
    Expression* defaultResponse = nullptr;
    QHash<QString, Expression*> expressionCache;
    // The hidden list of /monkeyresponse.
    List* monkeyResponse = nullptr;
    Expression* sizeHeight = nullptr;
    Expression* sizeWidth = nullptr;
    Expression* captionGap = nullptr;
    Expression* subcaptionGap = nullptr;
    // The page that prepared or measured the item last.
    SurveyPage* page = nullptr;
    Expression* positionX = nullptr;
    Expression* positionY = nullptr;
    // The caption as drawn: numbered and expanded.
    QString shownCaption;
    QString subcaption;
    // The subcaption expanded at the last preparation; subcaption keeps its expressions.
    QString shownSubcaption;
    Rect captionRect;
    Rect subcaptionRect;
    Rect itemRect;
    // The area given to the item: left edge, top, available width and the /size height.
    Rect layoutBounds;
    bool _fRequired = true;
    bool prepared = false;
    QString _cachedResponse;
    // Index of orientationNames (0 horizontal, 1 horizontalequal, 2 vertical); -1 not set.
    int orientation = -1;
    // Owned fonts: the settings, and the defaults made when the item has no page.
    VTFont* font = nullptr;
    VTFont* ownFont = nullptr;
    VTFont* responseFontValue = nullptr;
    VTFont* ownResponseFont = nullptr;
    VTFont* subcaptionFontValue = nullptr;
    VTFont* ownSubcaptionFont = nullptr;
    // /txcolor, owned.
    ColorValue* textColorValue = nullptr;
    // False for an option item's other text box: no caption block is laid out or drawn.
    bool showsCaption = true;
    // The last answer check failed: the caption shows in red until the next check or preparation.
    bool captionMarked = false;
    // The Script owns the sets; the valid set falls back to the correct one once /correctresponse is
    // given.
    CorrectResponseValues* correctResponses = nullptr;
    ValidResponseValues* validResponses = nullptr;
    QString columnNameText;
    // How many pages' /questions name the item.
    int pageCount = 0;
    int monitor = 0;

private:
    void initializeItem();

    QString m_caption;
};

} // namespace survey
} // namespace vortelan
