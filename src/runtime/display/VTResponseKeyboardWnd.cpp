/*
 * Turns a list of commands into a row of push buttons and turns touches on them into messages on
 * the run thread's queue. setKeys keeps, makes, places and drops the buttons, which are held by
 * command key; their signals arrive in onNotify and onClicked, which look up the command through
 * commandOf and post it. create has to run first, since setKeys and raise return without effect
 * until it has.
 */
#include "runtime/display/VTResponseKeyboardWnd.h"

#include "platform/graphics/DevicePixels.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTButton.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyle>

#include <algorithm>

namespace vortelan {

namespace {

// Keys keep this much room from the strip's ends, and this much between them.
constexpr int kEndMargin = 64;
constexpr int kGap = 5;
constexpr int kTop = 5;
// With kTop at 5 a key ends at 59, which leaves 5 of the strip's height of 64 below it.
constexpr int kKeyHeight = 54;
constexpr int kMinimumWidth = 54;
// A provisional width: a key is made with it because its label can only be measured once the
// button exists.
constexpr int kFirstWidth = 100;

// What the label needs: the text and the button's margins, without the minimum width that widget
// styles give every button with a text, so that a one-letter key stays narrow.
QSize idealSize(const VTButton* button)
{
    const QStyle* style = button->style();
    const int border = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
        + style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // TextShowMnemonic keeps the ampersand that marks a shortcut out of the measured width.
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    return QSize(text.width() + 2 * border, text.height() + 2 * border);
}

void post(std::uint32_t message, std::int64_t wParam, std::int64_t lParam)
{
    platform::RunThreadQueue::instance().post(message, platform::MessageWParam(wParam),
                                             platform::MessageLParam(lParam));
}

} // namespace

VTResponseKeyboardWnd::VTResponseKeyboardWnd() = default;

VTResponseKeyboardWnd::~VTResponseKeyboardWnd()
{
    qDeleteAll(m_buttons);
}

bool VTResponseKeyboardWnd::create(RunWindow* parent, int monitor, const Edges& edges)
{
    setParent(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setWindowTitle(QStringLiteral("Vortelan Keyboard Window %1").arg(monitor));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_edges = edges;
    // Right and bottom are exclusive: a top of 1016 and a bottom of 1080 give a height of 64.
    platform::setDeviceGeometry(this, QRect(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top));
    show();
    m_created = true;
    return true;
}

// QWidget::raise is not virtual, so this version runs only when called through this class; a call
// through a QWidget pointer merely restacks the window.
void VTResponseKeyboardWnd::raise()
{
    if (!m_created)
        return;
    platform::setDeviceGeometry(this, QRect(m_edges.left, m_edges.top, m_edges.right - m_edges.left,
                                            m_edges.bottom - m_edges.top));
    show();
    QWidget::raise();
}

VTButton* VTResponseKeyboardWnd::makeButton(const ButtonCommand& command, const QRect& rect, int controlId)
{
    auto* button = new VTButton;
    button->setFocusPolicy(Qt::NoFocus);
    if (!button->createPush(command.label, Rect{rect.x(), rect.y(), rect.width(), rect.height()}, controlId, this,
                            nullptr)) {
        delete button;
        return nullptr;
    }
    // The lambdas capture the button and ignore the control id, which may no longer match the
    // key's place.
    QObject::connect(button, &VTButton::buttonNotify, this,
                     [this, button](int, int code) { onNotify(button, code); });
    QObject::connect(button, &QPushButton::clicked, this, [this, button]() { onClicked(button); });
    return button;
}

void VTResponseKeyboardWnd::setKeys(const QList<ButtonCommand>& commands)
{
    if (!m_created)
        return;
    // The shown buttons move to old, and take fetches back those whose key is still wanted. With
    // m_commands empty until the end, a signal that arrives meanwhile finds no command and posts
    // nothing.
    QHash<QString, VTButton*> old;
    old.swap(m_buttons);
    m_commands.clear();
    // The layout is in the strip's own coordinates, so that a strip away from the desktop's left
    // edge lays out the same.
    int left = kEndMargin;
    // In a strip 1000 wide the keys lie between 64 and 936.
    int right = width() - kEndMargin;
    const auto take = [&](const ButtonCommand& command, const QRect& rect, int controlId) -> VTButton* {
        const QString key = command.key();
        // A key listed twice finds the button placed for its first entry, so no second one is made
        // and the button ends at the later place.
        VTButton* button = m_buttons.value(key);
        if (!button)
            button = old.take(key);
        if (button)
            button->setGeometry(rect);
        else
            button = makeButton(command, rect, controlId);
        if (button)
            m_buttons.insert(key, button);
        return button;
    };
    if (commands.size() == 1) {
        // A single command gets the whole width between the margins, 872 in a strip of 1000.
        take(commands.first(), QRect(left, kTop, right - left, kKeyHeight), 1);
    } else {
        int placed = 0;
        for (int i = 0; i < commands.size(); ++i) {
            // Counting placed buttons rather than list positions keeps the sides alternating when
            // a button could not be made: the first, third and fifth go left, the second and
            // fourth right.
            const bool leftSide = placed % 2 == 0;
            const QRect first = leftSide ? QRect(left, kTop, kFirstWidth, kKeyHeight)
                                         : QRect(right - kFirstWidth, kTop, kFirstWidth, kKeyHeight);
            VTButton* button = take(commands.at(i), first, i + 1);
            if (!button)
                continue;
            ++placed;
            const QSize ideal = idealSize(button);
            if (!ideal.isValid())
                continue;
            // A label needing 40 gets 54. On the left the next key then starts at 64 + 54 + 5 =
            // 123; on the right the key starts at 936 - 54 = 882 and the next one ends at 877.
            const int w = std::max(ideal.width(), kMinimumWidth);
            if (leftSide) {
                button->setGeometry(left, kTop, w, kKeyHeight);
                left += w + kGap;
            } else {
                button->setGeometry(right - w, kTop, w, kKeyHeight);
                right -= w + kGap;
            }
        }
    }
    // What is left in old belongs to no current command. It is deleted at once, not through the
    // event loop, so setKeys must not drop a button from inside that button's own signal.
    qDeleteAll(old);
    m_commands = commands;
}

// The result points into m_commands and is good only until the next setKeys.
const ButtonCommand* VTResponseKeyboardWnd::commandOf(const VTButton* button) const
{
    for (const ButtonCommand& command : m_commands) {
        if (m_buttons.value(command.key()) == button)
            return &command;
    }
    return nullptr;
}

// A reused button keeps the control id of the place it was made for; the command it shows now is
// found by the button itself, so that a key that changed places still answers.
void VTResponseKeyboardWnd::onNotify(const VTButton* button, int code)
{
    const ButtonCommand* command = commandOf(button);
    if (!command || command->message != qint32(WM_KEYBOARD_INSERT))
        return;
    // The sign tells press from release: scan code 30 is posted as 30 when the key goes down and
    // as -30 when it comes up.
    const std::int64_t scanCode = std::int64_t(command->wParam);
    if (code == VTButton::Pushed)
        post(WM_KEYBOARD_INSERT, scanCode, command->lParam);
    else if (code == VTButton::Unpushed)
        post(WM_KEYBOARD_INSERT, -scanCode, command->lParam);
}

void VTResponseKeyboardWnd::onClicked(const VTButton* button)
{
    const ButtonCommand* command = commandOf(button);
    // A key was typed by its press and release already.
    if (!command || command->message == qint32(WM_KEYBOARD_INSERT))
        return;
    post(std::uint32_t(command->message), std::int64_t(command->wParam), command->lParam);
}

void VTResponseKeyboardWnd::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paint(painter, event->rect());
}

void VTResponseKeyboardWnd::paint(QPainter& painter, const QRect& clip)
{
    // Only the area to be redrawn is filled; the keys are widgets of their own and paint
    // themselves over it.
    painter.fillRect(clip, palette().color(QPalette::Base));
}

} // namespace vortelan
