#pragma once

#include "runtime/display/IScrolledContent.h"
#include "runtime/events/Trial.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/survey/SurveySettings.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

namespace platform {
class Surface;
} // namespace platform

namespace vortelan {

class ColorValue;
class Expression;
class VTFont;
class VTFontBase;
class VTSet;

namespace survey {

class NavigationButton;
class Survey;
class SurveyItem;

// A recorded column of a survey: its name and the value of the current run.
struct SurveyColumn
{
    QString name;
    QString value;
};

// What a page takes from the survey that runs it where it has no setting of its own: the survey's
// settings and page font, and how far its run has got. Outside a survey every pointer is null, every
// flag -1 and every label empty. Nothing here is owned.
struct SurveyDefaults : SurveySettingValues
{
    // The page runs inside a survey.
    bool inSurvey = false;
    VTFont* pageFont = nullptr;
    // The survey's page being run (1-based); 0 before its first page.
    int currentPageNumber = 0;
    // The survey's question counter, which numbers on across its pages.
    int* questionCounter = nullptr;
};

// A trial that shows a caption, a subcaption and survey questions: the texts on an off-screen surface
// of the page, the answers in window controls of the run window, and Back and Next (or Finish)
// buttons that end it. A page taller than the window keeps only the window's band of its texts as
// pixels, like the back buffer, and draws the band again when the window scrolls (drawBand). Inside a survey it inherits the survey's settings and numbering; in a block it
// is a one-page survey without a back button.
//
// The layout, scrolling, navigation buttons and data records live in SurveyPage.cpp; the run, its
// attributes and properties and the answer checks in SurveyPageRun.cpp.
class SurveyPage : public Trial, public SurveySettings, public IScrolledContent
{
public:
    SurveyPage(const QString& name, const QString& label);
    ~SurveyPage() override;

    // ==== Element, PropertyBag and the trial's steps ====
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    // While a question is being recorded, its answer of the recorded column.
    const QString& responseText() override;
    bool addElement(Element* element) override;
    void endTrial() override;
    bool presentFramesAndGetResponse() override;
    bool prepare() override;
    // While a question is being recorded, its column name.
    QString trialCode() override;
    bool writeData() override;
    bool isValidResponse(const ResponseRecord& record) override;
    bool isCorrectResponse(const ResponseRecord& record) override;
    bool updateMouseCursor() override;

    // ==== The page's own steps ====
    bool layoutCaption();
    bool placeSubcaption();
    // Hides nothing: releases the questions, the buttons and the scroll range.
    void releaseControls();
    bool removeNavigationButtons();
    // The height the page needs, measured without a run; 0 when the caption block fails.
    int layoutPage(Event* parent);
    bool mapToScreen();
    bool numberCaption();
    bool expandCaptions();
    bool showQuestionControls();
    void fillMonkeyResponses();
    // Fills the page's caption, subcaption, button and question areas with the screen colour.
    bool clearPage();
    // The page's surface for the display's current band (made again for new targets), drawn on in
    // page coordinates; *made tells whether it is new (cleared to the screen colour).
    bool ensureBandSurface(bool* made);
    // Copies what the band holds of the area (page coordinates) into the back buffer.
    bool showOnBackBuffer(const Rect& area);
    // The page's own caption and subcaption on its surface.
    bool drawCaptions();
    // IScrolledContent: the band's rows of the page again, after a scroll.
    bool drawBand(int monitor) override;
    // IScrolledContent: a control's whole question (caption and every control of it).
    Rect areaShownWith(const Rect& control) const override;

    // ==== Effective settings: the page's, else the survey's, else the defaults ====
    int leftMargin();
    int rightMargin();
    int topMargin();
    int itemSpacing();
    VTFontBase* pageFont();
    VTFontBase* itemFont();
    VTFontBase* responseFont();
    VTFontBase* subcaptionFont();
    ColorValue textColor();
    bool showsPageNumbers();
    bool showsQuestionNumbers();
    // 1 outside a survey.
    int pageNumber();
    // The survey that runs the page, or null.
    Survey* survey() const;
    // The settings of survey(). Virtual, so that a page's behaviour in a survey can be pinned down
    // with settings of a stand-in survey.
    virtual SurveyDefaults surveyDefaults() const;

    // ==== Navigation buttons ====
    QString nextLabel();
    QString finishLabel();
    QString backLabel();
    Expression* navigationButtonWidth();
    Expression* navigationButtonHeight();
    VTFont* navigationButtonFont();
    bool nextButtonPosition(int& x, int& y);
    bool backButtonPosition(int& x, int& y);
    bool showsBackButton();
    bool isLastPage();
    bool navigationButtonSize(int& width, int& height);
    bool layoutNavigationButtons();
    bool showNavigationButtons();
    bool eraseNavigationButtons();

    // ==== Survey columns and data ====
    void buildColumns();
    void recordColumnValue(const QString& column, const QString& answer, std::int64_t latency);
    // The page's part of the survey file's header and record lines; pages already in written are
    // skipped, and every page taken is added to it.
    QString columnHeader(QList<SurveyPage*>& written);
    QString columnValues(QList<SurveyPage*>& written);

    // Pixels of an Expression on monitor 0 (0 for none).
    static int pixels(Expression* expression, bool vertical);
    // The page's length, else the survey's, else the percentage of the canvas.
    static int length(Expression* own, Expression* inherited, double defaultPct, bool vertical);
    // A button's position: the page's pair when both are set, else the survey's.
    static bool buttonPosition(Expression* ownX, Expression* ownY, Expression* inheritedX, Expression* inheritedY,
                               int& x, int& y);

    // ==== Members ====
    // Vertical distance between the caption block and the first question.
    Expression* questionsOffset = nullptr;
    // Half the distance between the two navigation buttons.
    Expression* buttonGap = nullptr;
    Expression* subcaptionOffset = nullptr;
    int firstQuestionNumber = 0;
    QHash<QString, Expression*> expressionCache;
    // Every item named in /questions, once, in order of first mention.
    QList<SurveyItem*> questionMembers;
    // The question and column being recorded.
    SurveyItem* recordItem = nullptr;
    int recordColumn = 0;
    // Question counter of a page outside a survey.
    int currentQuestionNumber = 0;
    Rect pageRect;
    Rect captionRect;
    Rect subcaptionRect;
    int contentHeight = 0;
    QString caption;
    QString subcaption;
    QString shownCaption;
    QString shownSubcaption;
    // /questions; owned.
    QList<VTSet*> questionSets;
    // The questions shown in this run of the page.
    QList<SurveyItem*> _selectedQuestions;
    Rect nextButtonRect;
    Rect backButtonRect;
    // The navigation response that ended the page.
    ResponseRecord responseRecord;
    int orientation = -1;
    QList<SurveyColumn> surveyColumns;
    bool columnsBuilt = false;
    // Window-tall: the display's band of the page (ensureBandSurface).
    platform::Surface* surface = nullptr;
    std::uint32_t surfaceGeneration = 0;
    // The whole page's area in page coordinates, of which the surface holds the band.
    Rect surfaceRect;
    int monitor = 0;
    // The 1-based /pages position the survey ran the page from last.
    int listPosition = 0;

    // The two navigation buttons of the process; made by layoutNavigationButtons, deleted by
    // removeNavigationButtons at every page end.
    static NavigationButton* nextButton;
    static NavigationButton* backButton;

    // ==== The survey run ====
    // The page's layoutPage height, for the run window's scrollable height.
    int surveyPageHeight(Element* parent) override;
    // The page checks every navigation press itself (isValidResponse), so it always has a response
    // phase that waits for a press it lets through.
    bool hasIsValidResponse() override { return true; }

private:
    void initializePage();
    // The text of the response handed out while a question is recorded.
    QString m_recordedResponse;
};

// A lone value of a survey record: line breaks and tabs become blanks.
QString cleanDataValue(const QString& value);

// Measures text in the font within rect's width (wrapping) and gives rect the measured width and
// height; an all-zero rect is first the monitor's canvas. An empty text leaves rect as it is.
bool measureTextBlock(const QString& text, VTFontBase* font, Rect& rect, int monitor, bool wrap);

} // namespace survey
} // namespace vortelan
