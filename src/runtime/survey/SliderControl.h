#pragma once

#include "runtime/model/PropertyBag.h"

#include <QSlider>
#include <QObject>
#include <QPointer>

namespace vortelan {

class VTFontBase;

namespace survey {

class SurveyItem;

// The trackbar of a slider item: a QSlider whose minimum stands at the left or at the top, with tick
// marks and the value in a tool tip while the thumb is dragged. It notes whether the participant
// moved the thumb since the program last set it.
class SliderControl : public QObject
{
public:
    explicit SliderControl(SurveyItem* item);
    ~SliderControl() override;

    SliderControl(const SliderControl&) = delete;
    SliderControl& operator=(const SliderControl&) = delete;

    // vertical: minimum at the top; ticks and toolTips: 0 off, anything else on.
    virtual bool create(const Rect& rect, VTFontBase* font, bool vertical, int ticks, int toolTips, int minimum,
                        int maximum, int increment);
    virtual bool exists() const;
    virtual bool hide();
    virtual int position() const;
    // Clears the changed flag: the program's position is not the participant's.
    virtual void setPosition(int position);
    virtual Rect rect() const { return m_rect; }
    void setFocus();
    QSlider* widget() const { return m_slider.data(); }

    bool changed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SurveyItem* m_item;
    // The window was made once; if it is gone now, its parent took it.
    bool m_made = false;
    Rect m_rect;
    QPointer<QSlider> m_slider;
};

} // namespace survey
} // namespace vortelan
