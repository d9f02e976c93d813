#include "runtime/survey/OptionControl.h"

#include "platform/graphics/DevicePixels.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/VTFont.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyControls.h"
#include "runtime/survey/TextboxControl.h"
#include "runtime/survey/TextboxItem.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <cmath>
#include <type_traits>

namespace vortelan {
namespace survey {

namespace {

QRect toQRect(const Rect& r)
{
    return QRect(r.x, r.y, r.w, r.h);
}

// An option button whose text wraps inside its rectangle, as a multi-line system button's does: the
// radio button's text is centred vertically, the check box's stands at the top.
template <class Button>
class WrappingButton : public Button
{
public:
    explicit WrappingButton(QWidget* parent) : Button(parent) {}

protected:
    // The arrow keys move the focus among the options of one item, the next with Down or Right, the one
    // before with Up or Left, round from the last to the first, never out of the item. An automatic
    // radio button is chosen as the focus moves onto it: moving by keys alone, the option that shows the
    // focus is the answer. A check box is only focused; Space ticks it.
    void keyPressEvent(QKeyEvent* event) override
    {
        constexpr bool radio = std::is_same<Button, QRadioButton>::value;
        QButtonGroup* group = this->group();
        const int key = event->key();
        const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
        const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
        if (!group || !(forward || back) || event->modifiers() & ~Qt::KeypadModifier) {
            Button::keyPressEvent(event);
            return;
        }
        const QList<QAbstractButton*> buttons = group->buttons();
        const int at = buttons.indexOf(this);
        const int count = int(buttons.size());
        for (int step = 1; at >= 0 && step < count; ++step) {
            QAbstractButton* next = buttons.at(((forward ? at + step : at - step) % count + count) % count);
            if (!next->isVisible() || !next->isEnabled())
                continue;
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            if (radio && !next->isChecked())
                next->click();
            break;
        }
        event->accept();
    }

    void paintEvent(QPaintEvent*) override
    {
        constexpr bool radio = std::is_same<Button, QRadioButton>::value;
        QStylePainter painter(this);
        // A painter starts in the application's direction: a right-to-left page's label reads right to
        // left only when its own direction is the painter's.
        painter.setLayoutDirection(this->layoutDirection());
        QStyleOptionButton option;
        this->initStyleOption(&option);
        QStyle* style = this->style();
        QStyleOptionButton indicator = option;
        indicator.rect =
            style->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, this);
        if (!radio)
            indicator.rect.moveTop(option.rect.top());
        style->drawPrimitive(radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &indicator,
                             &painter, this);
        if (option.text.isEmpty())
            return;
        const QRect contents =
            style->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, this);
        const int vertical = radio ? Qt::AlignVCenter : Qt::AlignTop;
        painter.setPen(this->palette().color(QPalette::WindowText));
        painter.drawText(contents, Qt::TextWordWrap | Qt::AlignLeading | vertical, option.text);
        if (this->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = contents;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
};

// The group of the item whose buttons are being made: the first button of an item starts it. Check
// boxes share a group that allows any number ticked, which only tells the arrow keys their item.
QPointer<QButtonGroup> s_radioGroup;
QPointer<QButtonGroup> s_checkGroup;

} // namespace

// ---- StaticLabel ------------------------------------------------------------------------------

StaticLabel::StaticLabel(OptionControl* owner) : control(owner) {}

StaticLabel::~StaticLabel()
{
    delete window.data();
}

QLabel* StaticLabel::widget() const
{
    return window.data();
}

// ---- OptionControl ----------------------------------------------------------------------------

OptionControl::OptionControl(OptionItem* owner, SurveyItem* ownerItem)
    : item(owner), label(new StaticLabel(this)), m_owningItem(ownerItem)
{
}

OptionControl::~OptionControl()
{
    QObject::disconnect(m_destroyedConnection);
    delete label;
}

bool OptionControl::place(const QString& text, const QString& optionValue, const Rect& option, VTFontBase* font,
                          SurveyItem* other, bool otherEntry, bool first, bool equalStyle)
{
    otherItem = other;
    value = optionValue;
    isOther = otherEntry ? 1 : 0;

    if (m_made) {
        // Its window went with its parent: there is nothing left to move.
        if (!exists()) {
            reportModuleError(QString(), 86, "survey\\win\\OptionControl");
            return false;
        }
        platform::setDeviceGeometry(m_widget, toQRect(controlRect(m_createdRect)));
        sendToBottom(m_widget);
        m_widget->show();
        if (equalStyle && label->window) {
            platform::setDeviceGeometry(label->window, toQRect(controlRect(m_labelRect)));
            sendToBottom(label->window);
            label->window->show();
        }
        placedRect = option;
        m_rect = option;
        return true;
    }

    if (equalStyle) {
        QStyle* style = controlStyle();
        const int indicator = style ? style->pixelMetric(QStyle::PM_IndicatorWidth) : 13;
        const int gw = int(std::ceil(indicator * 15.0 / 13.0));
        int gh = 22;
        GraphicsBase* display = currentGraphics;
        if (font && display) {
            const VTExtent size = font->size();
            const int pixels = qAbs(display->toCanvasPixels(size.value, true, size.unit, 0));
            gh = pixels < 11 ? 13 : 22;
        }
        const Rect glyph{roundHalfAway(option.x + option.w / 2.0 - gw / 2.0), option.y, gw, gh};
        if (!createButton(glyph, QString(), first))
            return false;
        m_labelRect = Rect{option.x, option.y + gh + 3, option.w + 2, option.h - gh - 3};
        auto* window = new QLabel(text, m_widget->parentWidget());
        window->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        window->setWordWrap(true);
        adoptControl(window, labelControlId, m_owningItem);
        // The label stands where the option is on the canvas, as the system's own static did.
        platform::setDeviceGeometry(window, toQRect(m_labelRect));
        window->show();
        label->window = window;
    } else if (!createButton(option, text + QLatin1Char(' '), first)) {
        return false;
    }

    setControlFont(m_widget, font);
    if (label->window)
        setControlFont(label->window, font);
    placedRect = option;
    m_rect = option;
    return true;
}

bool OptionControl::adoptButton(QAbstractButton* button, const Rect& rect)
{
    adoptControl(button, nextControlId(), m_owningItem);
    platform::setDeviceGeometry(button, toQRect(controlRect(rect)));
    QObject::connect(button, &QAbstractButton::clicked, button, [this]() { onClicked(); });
    m_destroyedConnection = QObject::connect(button, &QObject::destroyed, button, [this]() { onDestroy(); });
    m_widget = button;
    m_made = true;
    m_createdRect = rect;
    button->show();
    return true;
}

void OptionControl::onClicked()
{
    auto* box = dynamic_cast<TextboxItem*>(otherItem);
    if (!isOther || !box)
        return;
    const bool checked = isChecked();
    box->setEnabled(checked);
    if (checked)
        box->setFocus();
}

void OptionControl::chooseOnTyping()
{
    auto* other = dynamic_cast<TextboxItem*>(otherItem);
    QWidget* box = isOther && other && other->control ? other->control->widget() : nullptr;
    QAbstractButton* button = m_widget;
    if (!box || !button || box == m_typedBox)
        return;
    m_typedBox = box;
    const auto choose = [button]() {
        if (!button->isChecked())
            button->click();
    };
    if (auto* line = qobject_cast<QLineEdit*>(box))
        QObject::connect(line, &QLineEdit::textEdited, button, choose);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        QObject::connect(plain, &QPlainTextEdit::textChanged, button, [plain, choose]() {
            if (plain->hasFocus())
                choose();
        });
}

void OptionControl::onDestroy()
{
    delete label->window.data();
}

bool OptionControl::isChecked() const
{
    return m_widget && m_widget->isChecked();
}

void OptionControl::setChecked(bool checked)
{
    if (!m_widget)
        return;
    // An exclusive group keeps one button checked; an answer may be taken back all the same.
    QButtonGroup* group = m_widget->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive && !checked)
        group->setExclusive(false);
    m_widget->setChecked(checked);
    if (exclusive && !checked)
        group->setExclusive(true);
}

// ---- The two kinds ----------------------------------------------------------------------------

bool RadioButtonControl::createButton(const Rect& rect, const QString& text, bool first)
{
    QWidget* parent = controlParent();
    if (!parent)
        return false;
    auto* button = new WrappingButton<QRadioButton>(parent);
    button->setText(text);
    button->setAutoExclusive(false);
    if (first || !s_radioGroup) {
        s_radioGroup = new QButtonGroup(button);
        s_radioGroup->setExclusive(true);
    }
    s_radioGroup->addButton(button);
    return adoptButton(button, rect);
}

bool CheckBoxControl::createButton(const Rect& rect, const QString& text, bool first)
{
    QWidget* parent = controlParent();
    if (!parent)
        return false;
    auto* button = new WrappingButton<QCheckBox>(parent);
    button->setText(text);
    if (first || !s_checkGroup) {
        s_checkGroup = new QButtonGroup(button);
        s_checkGroup->setExclusive(false);
    }
    s_checkGroup->addButton(button);
    return adoptButton(button, rect);
}

} // namespace survey
} // namespace vortelan
