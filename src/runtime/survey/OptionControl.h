#pragma once

#include "runtime/survey/SurveyButton.h"

#include <QPointer>
#include <QString>

class QLabel;

namespace vortelan {

class VTFontBase;

namespace survey {

class OptionControl;
class OptionItem;
class SurveyItem;

// The centred text under an option button in the "horizontalequal" layout.
class StaticLabel
{
public:
    explicit StaticLabel(OptionControl* control);
    ~StaticLabel();

    StaticLabel(const StaticLabel&) = delete;
    StaticLabel& operator=(const StaticLabel&) = delete;

    // The label's window; null until the equal layout makes it.
    QLabel* widget() const;

    OptionControl* control = nullptr;
    QPointer<QLabel> window;
};

// One option of a radio-button or check-box item: a button of the run window's controls layer with
// the option's text (or, in the equal layout, a bare button over a centred label), the option's
// value and, for the "other" entry, the text box it enables.
class OptionControl : public SurveyButton
{
public:
    // owner is an option item; the second pointer is the same item seen as a survey item.
    template <class Item>
    explicit OptionControl(Item* owner) : OptionControl(owner, owner)
    {
    }
    OptionControl(OptionItem* owner, SurveyItem* ownerItem);
    ~OptionControl() override;

    // Makes the button or moves it back to where it was made, less the scroll offset. font may be
    // null; otherItem is the text box of the item's "other" entry, or null.
    bool place(const QString& text, const QString& value, const Rect& option, VTFontBase* font,
               SurveyItem* otherItem, bool isOther, bool first, bool equalStyle);
    // A click on the "other" entry enables its text box when checked (and focuses it), else disables it.
    virtual void onClicked();
    // Typing into the "other" entry's text box, once it is shown, answers with this entry: a required
    // question was left red after the participant wrote the answer in the box.
    void chooseOnTyping();
    // The label goes with the button's window.
    virtual void onDestroy();
    // The kind's window at the rectangle (canvas pixels) with the text; first starts the item's group.
    virtual bool createButton(const Rect& rect, const QString& text, bool first) = 0;

    bool isChecked() const;
    void setChecked(bool checked);

    Rect placedRect;
    SurveyItem* otherItem = nullptr;
    int isOther = 0;
    QString value;
    OptionItem* item = nullptr;
    StaticLabel* label = nullptr;

protected:
    // Gives a new button its id, rules, geometry and click handling, and shows it.
    bool adoptButton(QAbstractButton* button, const Rect& rect);

private:
    SurveyItem* m_owningItem = nullptr;
    // Where the window was made (canvas pixels): a later placement moves it back there.
    Rect m_createdRect;
    Rect m_labelRect;
    // The window was made once; if it is gone now, its parent took it.
    bool m_made = false;
    // Cut when the object goes first, so that its window's end no longer reaches it.
    QMetaObject::Connection m_destroyedConnection;
    // The "other" text box whose typing chooses this entry already.
    QPointer<QWidget> m_typedBox;
};

// An option of a radio-button item: the options of one item exclude each other, and only them.
class RadioButtonControl : public OptionControl
{
public:
    template <class Item>
    explicit RadioButtonControl(Item* owner) : OptionControl(owner, owner)
    {
    }
    RadioButtonControl(OptionItem* owner, SurveyItem* ownerItem) : OptionControl(owner, ownerItem) {}
    bool createButton(const Rect& rect, const QString& text, bool first) override;
};

// An option of a check-box item.
class CheckBoxControl : public OptionControl
{
public:
    template <class Item>
    explicit CheckBoxControl(Item* owner) : OptionControl(owner, owner)
    {
    }
    CheckBoxControl(OptionItem* owner, SurveyItem* ownerItem) : OptionControl(owner, ownerItem) {}
    bool createButton(const Rect& rect, const QString& text, bool first) override;
};

} // namespace survey
} // namespace vortelan
