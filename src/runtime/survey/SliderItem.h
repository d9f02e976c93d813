#pragma once

#include "runtime/survey/SurveyItem.h"

#include <QList>
#include <QStringList>

namespace vortelan {

class Expression;

namespace survey {

class SliderControl;

// The slider element: a number on a scale, the trackbar position in the units of /range, with
// labels spread along the bar. Unlike the other items it is optional unless /required says so, and
// a required slider counts only once the participant has moved it.
class SliderItem : public SurveyItem
{
public:
    SliderItem(const QString& name, const QString& label);
    ~SliderItem() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // SurveyItem
    bool draw() override;
    bool drawOnPage() override;
    bool showControls() override;
    bool layoutControls(bool relayout) override;
    bool prepare(SurveyPage* page, int questionNumber, int y) override;
    void release() override;
    QString responseText(int index) override;
    void setFocus() override;
    bool clearArea() override;
    bool updateControls() override;
    bool resetLayout() override;
    void makeMonkeyResponse() override;
    void setResponse(int index, const QString& text) override;
    bool hasControl() const override;
    bool mapToScreen() override;
    void cacheResponses() override;

    virtual bool layoutVertical();
    virtual bool layoutHorizontal();

    int sliderWidth();
    int sliderHeight();
    void registerLabelProperties();
    // 0 and 100 when /range is not given.
    int minimumValue();
    int maximumValue();
    // ((minimum + maximum) / 2, rounded half away from zero).
    int middleValue();

    SliderControl* control = nullptr;
    Rect sliderRect;
    Rect labelArea;
    // The expressions belong to the Script, as every expression.
    Expression* maximum = nullptr;
    Expression* minimum = nullptr;
    Expression* sliderHeightSize = nullptr;
    Expression* sliderWidthSize = nullptr;
    Expression* increment = nullptr;
    QStringList labels;
    // The labels as expanded when the page was shown, so that a scroll draws them without
    // evaluating their expressions again.
    QStringList shownLabels;
    QList<Rect> labelRects;
    // -1 when not given, which counts as on.
    int showToolTips = -1;
    int showTicks = -1;

private:
    // A label's rectangle takes the measured size of its expanded text.
    bool measureLabel(const QString& text, Rect& rect);
    // labelRects and labelArea beside a bar of that width and length (below it, or right of it when
    // vertical); offset is how far the bar moves along to centre the first label.
    bool layoutLabels(bool vertical, int barWidth, int barLength, int& offset);
    int barThickness() const { return showTicks != 0 ? 38 : 26; }
    int m_registeredLabels = 0;
};

} // namespace survey
} // namespace vortelan
