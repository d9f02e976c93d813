#pragma once

#include "runtime/survey/SurveyItem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vortelan {
namespace survey {

class OptionControl;
class TextboxItem;

// Base of the items that offer a fixed list of answers (radio buttons, check boxes, drop-down lists
// and list boxes). An option has an option index (its place in /options and /optionvalues) and a
// display position (where it is shown); rectangles, controls, selection flags, rows and the 1-based
// indexes of the indexed properties count display positions.
class OptionItem : public SurveyItem
{
public:
    OptionItem(const QString& name, const QString& label, int type);
    ~OptionItem() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    // SurveyItem
    bool showControls() override;
    bool layoutControls(bool relayout) override;
    bool prepare(SurveyPage* page, int questionNumber, int y) override;
    void release() override;
    bool clearArea() override;
    bool updateControls() override;
    bool resetLayout() override;
    int columnCount() const override;
    bool hasControl() const override;
    QString columnName(int index, SurveyPage* page) override;
    bool mapToScreen() override;
    bool validateResponse() override;
    bool highlightOptions() override;
    // The first option's button takes the focus.
    void setFocus() override;

    virtual bool isOptionSelected(int position);
    virtual void initializeOptions();
    virtual void orderOptions();
    virtual bool layoutHorizontal();
    virtual bool layoutVertical();
    virtual int optionSpacing() const { return 5; }
    virtual void optionItemHook() {}
    virtual OptionControl* createOptionControl() = 0;
    virtual bool optionTextAt(int position, QString& out);
    virtual bool optionValueAt(int position, QString& out);
    virtual int positionOf(int optionIndex) const;
    virtual int optionIndexAt(int position) const;
    virtual QString optionText(int optionIndex);
    virtual bool getOptionText(int optionIndex, QString& out);
    virtual QString optionValue(int optionIndex);
    virtual bool getOptionValue(int optionIndex, QString& out);

    int selectedCount();
    int indexOfValue(const QString& text) const;
    bool hasOtherOption() const;
    int rowHeight();
    void deleteControls();
    bool measureOptions();
    bool layoutOtherTextbox(int index);
    // The selectedcaption and selectedvalue of radio buttons and drop-down lists; false when nothing
    // was set.
    bool readSelectedOption(bool caption, ExpressionValue& out);

    QStringList _options;
    QStringList _optionValues;
    QList<int> _displayOrder;
    int _orderMode = -1;
    Rect _optionsArea;
    QList<Rect> _optionRects;
    QList<OptionControl*> _controls;
    QList<bool> _selectedFlags;
    Rect _otherRect;
    TextboxItem* _otherTextbox = nullptr;
    int _otherIndex = -1;
    QString _otherText;
    bool _unequalWidths = false;

protected:
    // Dropdown and listbox take neither /other nor "horizontalequal".
    virtual bool acceptsOtherOption() const { return true; }
    // Registers option, optionvalue, selected and checked for the indexes from..to.
    void registerOptionProperties(int from, int to);
    // Whether the button at a display position is checked.
    bool isControlChecked(int position) const;
};

} // namespace survey
} // namespace vortelan
