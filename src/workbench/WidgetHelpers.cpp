#include "workbench/WidgetHelpers.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowHints.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QScreen* screenNumbered(int screen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screen < 0 || screen >= screens.size())
        return QGuiApplication::primaryScreen();
    return screens.at(screen);
}

// How long a window about to show waits for its window manager to say what frame it will get: a
// manager answers at once, and one that does not has its frame counted when it shows.
constexpr int kFrameAnswerMs = 500;

QScreen* screenOf(const QWidget* window)
{
    // A pop-up moved to its place before it shows belongs to the screen of that place.
    if (QScreen* screen = QGuiApplication::screenAt(window->geometry().center()))
        return screen;
    return window->screen();
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString elideMiddle(const QString& text, const QFontMetrics& metrics, int width)
{
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QString withoutMnemonic(const QString& labelText)
{
    QString text;
    text.reserve(labelText.size());
    for (int i = 0; i < labelText.size(); ++i) {
        if (labelText.at(i) == QLatin1Char('&') && i + 1 < labelText.size())
            ++i;
        text += labelText.at(i);
    }
    return text;
}

QString elideMiddle(const QString& text, int characters)
{
    if (text.size() <= characters)
        return text;
    const int kept = qMax(0, characters - 1);
    int headEnd = kept - kept / 2;
    int tailStart = text.size() - kept / 2;
    // A character outside the basic plane is two code units: it is kept or dropped whole.
    if (headEnd > 0 && text.at(headEnd - 1).isHighSurrogate())
        --headEnd;
    if (tailStart < text.size() && text.at(tailStart).isLowSurrogate())
        ++tailStart;
    return text.left(headEnd) + QChar(0x2026) + text.mid(tailStart);
}

float fontHeightPercent(const QFont& font, int screen)
{
    const QScreen* s = screenNumbered(screen);
    const double screenHeight = s ? s->geometry().height() : 0.0;
    if (screenHeight <= 0)
        return 0.0f;
    return float(QFontMetrics(font).height() * 100.0 / screenHeight);
}

QString formatFontStyle(const QFont& font, int screen)
{
    const QFontInfo matched(font);
    if (matched.family().isEmpty())
        return QString();
    // Scripts read the height with "." in every locale. The fifth value is fixed by the language;
    // the last is the character set, which no font here reports, so it is the default set's 1.
    return QStringLiteral("\"%1\", %2%, %3, %4, %5, %6, %7, %8")
        .arg(matched.family(), QString::number(fontHeightPercent(font, screen), 'f', 2), flag(matched.weight() > 50),
             flag(matched.style() != QFont::StyleNormal), flag(font.underline()), flag(font.strikeOut()),
             QString::number(5), QString::number(1));
}

QMessageBox::StandardButton showErrorMessage(const QString& text, const QString& title, QWidget* parent)
{
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Critical;
    box.title = title.isNull() ? QApplication::translate("showErrorMessage", "Vortelan Error") : title;
    box.text = text;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::NoButton;
    box.parent = parent ? parent : QApplication::activeWindow();
    return platform::showMessageBox(box);
}

void showUnavailableMessage(const QString& text, QWidget* parent)
{
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Information;
    box.title = QStringLiteral("Vortelan");
    box.text = text;
    box.buttons = QMessageBox::Ok;
    box.parent = parent ? parent : QApplication::activeWindow();
    platform::showMessageBox(box);
}

Qt::WindowFlags fixedDialogFlags()
{
    return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

QMargins windowFrame(QWidget* window)
{
    if (!window || !window->isWindow())
        return QMargins();
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
        (window->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)))
        return QMargins();
    // The frame the manager tells: before the window shows, the one it will draw (a window too tall
    // for it would otherwise show with its title bar, or its bottom, past the screen's edge).
    if (QWindow* native = window->windowHandle()) {
        const QMargins told = platform::windowFrameExtents(native, native->isExposed() ? 0 : kFrameAnswerMs);
        if (!told.isNull())
            return told;
    }
    // A manager that tells nothing: the frame found around the window once it shows.
    const QRect framed = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - framed.left(), inner.top() - framed.top(), framed.right() - inner.right(),
                    framed.bottom() - inner.bottom());
}

QSize roomOnScreen(QWidget* window)
{
    const QScreen* screen = window ? screenOf(window) : nullptr;
    if (!screen)
        return QSize();
    const QMargins frame = windowFrame(window);
    return screen->availableGeometry().size() -
           QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

void placeWithinScreen(QWidget* window)
{
    const QScreen* screen = window ? screenOf(window) : nullptr;
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = windowFrame(window);
    const QSize room = available.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Each widget keeps its own minimum within bounds; this is the last guard, so that no widget that
    // still asks for more than the screen has can push the window's edges off it, where they could not
    // be reached or made narrower again, nor keep a maximised window from fitting the screen.
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    if (window->isMaximized() || window->isFullScreen())
        return;
    window->resize(window->size().boundedTo(room));
    const QRect inner(window->geometry().topLeft(), window->size());
    QRect placed = inner.marginsAdded(frame);
    if (available.contains(placed))
        return;
    placed.moveRight(qMin(placed.right(), available.right()));
    placed.moveBottom(qMin(placed.bottom(), available.bottom()));
    placed.moveLeft(qMax(placed.left(), available.left()));
    placed.moveTop(qMax(placed.top(), available.top()));
    // move() places the frame where Qt knows it already, and the window itself where it does not yet.
    const QPoint known = window->geometry().topLeft() - window->pos();
    window->move(placed.topLeft() + QPoint(frame.left(), frame.top()) - known);
}

QString urlToLocalFile(const QUrl& url)
{
    return url.toLocalFile();
}
