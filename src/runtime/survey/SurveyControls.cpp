#include "runtime/survey/SurveyControls.h"

#include "platform/graphics/DevicePixels.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/display/VTRunWindowCtrlsWnd.h"
#include "runtime/model/ColorValue.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyItem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QImage>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <utility>
#include <vector>

namespace vortelan {
namespace survey {

namespace {

constexpr const char* idProperty = "surveyControlId";

int s_nextControlId = firstControlId;

// Escape would end a dialog; on a survey page it does nothing. Hot keys never get here: the
// application's hot-key filter has taken them before a control sees the key.
class EscapeFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

EscapeFilter* escapeFilter()
{
    static QPointer<EscapeFilter> filter;
    if (!filter)
        filter = new EscapeFilter(qApp);
    return filter;
}

// The style's sizes (a radio button's circle, a check box, a slider's handle, frames) as at 96 DPI,
// whatever DPI the desktop gives: the style grows them with the DPI its option's font metrics carry,
// while the page's texts, and the rows laid out for them, keep their 96 DPI pixels; at 192 DPI the
// circles were cut at the bottom and pushed their labels past the row's end.
class Style96Dpi : public QProxyStyle
{
public:
    explicit Style96Dpi(QStyle* base) : QProxyStyle(base) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const QFontMetrics at96 = metricsAt96(widget ? widget->font() : QApplication::font());
        if (!option) {
            QStyleOption sized;
            sized.fontMetrics = at96;
            return QProxyStyle::pixelMetric(metric, &sized, widget);
        }
        // The option is the caller's, of whatever kind it is: only its metrics change, for this call.
        auto* shared = const_cast<QStyleOption*>(option);
        const QFontMetrics given = shared->fontMetrics;
        shared->fontMetrics = at96;
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        shared->fontMetrics = given;
        return value;
    }

private:
    // A page paints with a few fonts, and asks for many metrics per paint: the metrics of each font
    // are made once. The fonts a run window ever shows are few; a page that went through many more
    // starts the list again.
    const QFontMetrics& metricsAt96(const QFont& font) const
    {
        static const QImage at96 = [] {
            QImage image(1, 1, QImage::Format_RGB32);
            image.setDotsPerMeterX(3780);
            image.setDotsPerMeterY(3780);
            return image;
        }();
        for (const auto& known : m_metrics) {
            if (known.first == font)
                return known.second;
        }
        if (m_metrics.size() >= 32)
            m_metrics.clear();
        m_metrics.emplace_back(font, QFontMetrics(font, &at96));
        return m_metrics.back().second;
    }

    mutable std::vector<std::pair<QFont, QFontMetrics>> m_metrics;
};

} // namespace

void resetControlIds()
{
    s_nextControlId = firstControlId;
}

int nextControlId()
{
    return s_nextControlId++;
}

int controlId(const QWidget* control)
{
    const QVariant id = control ? control->property(idProperty) : QVariant();
    return id.isValid() ? id.toInt() : -1;
}

QWidget* controlParent()
{
    RunWindow* window = primaryRunWindow();
    if (!window)
        return nullptr;
    if (window->controlsLayer())
        return window->controlsLayer();
    return window;
}

int scrollOffset()
{
    RunWindow* window = primaryRunWindow();
    return window ? window->scrollOffset() : 0;
}

Rect controlRect(const Rect& canvas)
{
    return Rect{canvas.x, canvas.y - scrollOffset(), canvas.w, canvas.h};
}

QStyle* controlStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            style = new Style96Dpi(fusion);
        if (style)
            style->setParent(qApp);
    }
    return style;
}

void adoptControl(QWidget* control, int id, SurveyItem* item)
{
    if (!control)
        return;
    if (QStyle* style = controlStyle())
        control->setStyle(style);
    control->setProperty(idProperty, id);
    if (isRightToLeft())
        control->setLayoutDirection(Qt::RightToLeft);
    if (item) {
        const ColorValue colour = item->textColor();
        control->setProperty(RunWindow::controlTextColorProperty,
                             QColor(colour.channelByte(ColorValue::Red), colour.channelByte(ColorValue::Green),
                                    colour.channelByte(ColorValue::Blue), colour.channelByte(ColorValue::Alpha)));
    }
    control->installEventFilter(escapeFilter());
}

void sendToBottom(QWidget* control)
{
    if (!control)
        return;
    control->lower();
    QWidget* parent = control->parentWidget();
    if (!parent)
        return;
    for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("presenterCanvas").toBool())
            child->lower();
    }
}

void setControlFont(QWidget* control, VTFontBase* font)
{
    if (!control)
        return;
    auto* systemFont = dynamic_cast<VTFont*>(font);
    if (const QFont* handle = systemFont ? systemFont->handle() : nullptr) {
        control->setFont(platform::deviceFont(control, *handle));
        return;
    }
    // The run window's own font, as the page's texts are measured in it: in its 96 DPI pixels.
    const QWidget* parent = control->parentWidget();
    control->setFont(platform::deviceFont(control, platform::fontAt96Dpi(parent ? parent->font() : QApplication::font())));
}

} // namespace survey
} // namespace vortelan
