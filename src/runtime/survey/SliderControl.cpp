#include "runtime/survey/SliderControl.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyControls.h"

#include <QEvent>
#include <QSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace vortelan {
namespace survey {

namespace {

bool isKeyOrMouse(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

} // namespace

SliderControl::SliderControl(SurveyItem* item) : m_item(item) {}

SliderControl::~SliderControl()
{
    delete m_slider.data();
}

bool SliderControl::create(const Rect& rect, VTFontBase* font, bool vertical, int ticks, int toolTips, int minimum,
                           int maximum, int increment)
{
    if (m_made && !m_slider) {
        // Its window went with its parent: there is nothing left to move.
        reportModuleError(QString(), 76, "survey\\win\\SliderControl");
        return false;
    }
    if (!m_slider) {
        QWidget* parent = controlParent();
        if (!parent)
            return false;
        auto* slider = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, parent);
        // The labels run downwards, so the minimum stands at the top.
        slider->setInvertedAppearance(vertical);
        slider->setInvertedControls(false);
        if (ticks == 0)
            slider->setTickPosition(QSlider::NoTicks);
        else
            slider->setTickPosition(vertical ? QSlider::TicksRight : QSlider::TicksAbove);
        adoptControl(slider, nextControlId(), m_item);
        // A range written backwards still spans the numbers between its two ends.
        slider->setRange(std::min(minimum, maximum), std::max(minimum, maximum));
        slider->setTickInterval(increment);
        // The arrow keys move by the increment, as the mouse and Page keys do.
        slider->setSingleStep(std::max(1, increment));
        slider->setPageStep(increment);
        slider->setValue(int(std::round((double(minimum) + double(maximum)) / 2.0)));
        setControlFont(slider, font);
        if (toolTips != 0) {
            QObject::connect(slider, &QSlider::sliderMoved, slider, [slider](int value) {
                QToolTip::showText(QCursor::pos(), QString::number(value), slider);
            });
        }
        slider->installEventFilter(this);
        m_slider = slider;
        m_made = true;
    }
    placeControl(m_slider.data(), rect);
    if (ticks != 0) {
        // A tick per step is drawn only while the steps are no denser than the slider's pixels: a
        // range of millions of steps would be a solid band of ticks, and painting them one by one
        // holds the run thread for seconds or for good.
        const qint64 steps = (qint64(m_slider->maximum()) - qint64(m_slider->minimum())) / std::max(1, increment);
        const int length = vertical ? rect.h : rect.w;
        m_slider->setTickPosition(steps > length ? QSlider::NoTicks
                                                 : (vertical ? QSlider::TicksRight : QSlider::TicksAbove));
    }
    m_rect = rect;
    changed = false;
    return true;
}

bool SliderControl::exists() const
{
    return !m_slider.isNull();
}

bool SliderControl::hide()
{
    if (m_slider)
        m_slider->hide();
    return true;
}

int SliderControl::position() const
{
    return m_slider ? m_slider->value() : 0;
}

void SliderControl::setPosition(int position)
{
    if (m_slider)
        m_slider->setValue(position);
    changed = false;
}

void SliderControl::setFocus()
{
    if (m_slider)
        m_slider->setFocus(Qt::OtherFocusReason);
}

bool SliderControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_slider.data())
        return QObject::eventFilter(watched, event);
    if (!isKeyOrMouse(event->type()))
        return false;
    // The slider handles the event here, so that the position before and after can be compared.
    const int before = m_slider->value();
    static_cast<QObject*>(m_slider.data())->event(event);
    if (m_slider && m_slider->value() != before)
        changed = true;
    return true;
}

} // namespace survey
} // namespace vortelan
