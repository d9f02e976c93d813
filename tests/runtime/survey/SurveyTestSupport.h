#pragma once

// Survey pages and items on the offscreen 800 x 600 display of the trial tests: a probe item that
// stands for the item kinds, a page that runs in a stand-in survey, and the text measurements the
// layout is checked against.
#include "runtime/events/TrialTestSupport.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/selection/Counter.h"
#include "runtime/selection/VTSet.h"
#include "runtime/survey/SurveyItem.h"
#include "runtime/survey/SurveyPage.h"

#include <QStringList>

#include <memory>
#include <vector>

// A question whose controls are one band of a fixed height under its caption block, and whose
// answers are texts: what the page and the item base do, without a kind's window controls.
class ProbeItem : public vortelan::survey::SurveyItem
{
public:
    explicit ProbeItem(const QString& name, int bandHeight = 20, int columns = 1, bool answers = true)
        : SurveyItem(name, name, vortelan::ElementType::textbox), m_band(bandHeight), m_columns(columns),
          m_answers(answers)
    {
        values.resize(columns);
    }

    bool showControls() override
    {
        shown = true;
        return true;
    }
    bool layoutControls(bool) override
    {
        if (failsLayout)
            return false;
        const vortelan::Rect band{layoutBounds.x, itemRect.y + itemRect.h + fontHeight(), layoutBounds.w, m_band};
        bandRect = band;
        vortelan::uniteRects(itemRect, band);
        return true;
    }
    QString responseText(int column) override { return values.value(column); }
    void setFocus() override {}
    void makeMonkeyResponse() override { values[0] = QStringLiteral("monkey"); }
    void setResponse(int column, const QString& text) override
    {
        if (column >= 0 && column < values.size())
            values[column] = text;
    }
    bool hasControl() const override { return shown; }
    void cacheResponses() override { _cachedResponse = values.value(0); }
    bool hasResponse() const override { return m_answers; }
    int columnCount() const override { return m_answers ? m_columns : 0; }
    QString columnName(int column, vortelan::survey::SurveyPage* page) override
    {
        const QString base = SurveyItem::columnName(column, page);
        columnNameText = m_columns > 1 ? QStringLiteral("%1option%2").arg(base).arg(column + 1) : base;
        return columnNameText;
    }

    QVector<QString> values;
    vortelan::Rect bandRect;
    bool shown = false;
    bool failsLayout = false;

private:
    int m_band;
    int m_columns;
    bool m_answers;
};

// A page run by a stand-in survey: its page number, flags and question counter are the survey's.
class PageInSurvey : public vortelan::survey::SurveyPage
{
public:
    explicit PageInSurvey(const QString& name, int pageNumber) : SurveyPage(name, name), number(pageNumber) {}

    vortelan::survey::SurveyDefaults surveyDefaults() const override
    {
        vortelan::survey::SurveyDefaults settings;
        settings.inSurvey = true;
        settings.currentPageNumber = number;
        settings.showPageNumbers = showPages;
        settings.showQuestionNumbers = showQuestions;
        settings.questionCounter = &counter;
        return settings;
    }

    int number;
    int showPages = -1;
    int showQuestions = -1;
    mutable int counter = 0;
};

// The elements a test makes go before its world.
struct SurveyScene
{
    explicit SurveyScene(const QString& script = QStringLiteral("<text filler> /items = (\"x\") </text>\n"),
                         int runMode = vortelan::Script::RunModeHuman)
        : world(script, runMode)
    {
    }
    ~SurveyScene()
    {
        for (auto& page : pages)
            page->releaseControls();
        pages.clear();
        items.clear();
    }

    // Pages take the defaults a build gives them: the navigation-button device among them.
    vortelan::survey::SurveyPage* page(const QString& name)
    {
        pages.push_back(std::make_unique<vortelan::survey::SurveyPage>(name, name));
        pages.back()->applyDefaults();
        return pages.back().get();
    }
    PageInSurvey* pageInSurvey(const QString& name, int number)
    {
        auto* made = new PageInSurvey(name, number);
        pages.emplace_back(made);
        made->applyDefaults();
        return made;
    }
    ProbeItem* item(const QString& name, int bandHeight = 20, int columns = 1, bool answers = true)
    {
        items.push_back(std::make_unique<ProbeItem>(name, bandHeight, columns, answers));
        return items.back().get();
    }
    // The items as one sequence entry of the page's /questions (which owns it), members of the page.
    void ask(vortelan::survey::SurveyPage* on, const QList<ProbeItem*>& asked)
    {
        auto* set = new vortelan::VTSet();
        set->selectionMode = vortelan::Counter::ModeSequence;
        for (ProbeItem* question : asked) {
            set->appendItem(question);
            on->addElement(question);
            ++question->pageCount;
        }
        on->questionSets.append(set);
    }

    TrialWorld world;
    std::vector<std::unique_ptr<ProbeItem>> items;
    std::vector<std::unique_ptr<vortelan::survey::SurveyPage>> pages;
};

// The size of a text in a font as the layout measures it within the width.
inline QSize measuredText(const QString& text, vortelan::VTFontBase* font, int width)
{
    int w = width;
    int h = 0;
    EXPECT_TRUE(vortelan::currentGraphics->measureText(text, font, vortelan::GraphicsBase::AlignLeading, &w, &h, 0));
    return QSize(w, h);
}
