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
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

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
        style = QStyleFactory::create(QStringLiteral("Fusion"));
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
    auto* systemFont = dynamic_cast<VTFont*>(font);
    if (!control || !systemFont)
        return;
    if (const QFont* handle = systemFont->handle())
        control->setFont(platform::deviceFont(control, *handle));
}

} // namespace survey
} // namespace vortelan
