#include "workbench/WidgetHelpers.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace {

QScreen* screenNumbered(int screen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screen < 0 || screen >= screens.size())
        return QGuiApplication::primaryScreen();
    return screens.at(screen);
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

QString urlToLocalFile(const QUrl& url)
{
    return url.toLocalFile();
}
