#include "runtime/display/SplashWnd.h"

#include "platform/system/Clock.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/ResponsiveLoad.h"
#include "runtime/base/RuntimeHost.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace vortelan {

namespace {

constexpr long unspecifiedError = long(0x80004005);
constexpr const char* sourceName = "win\\SplashWnd";

SplashWnd::ProgressObserver progressObserver = nullptr;

// Paints the window colour, then the picture stretched over the whole window; transparent pixels of
// the picture show the colour.
class SplashWidget final : public QWidget
{
public:
    explicit SplashWidget(const QImage& picture)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_picture(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && loadIsResponsive()) {
            cancelLoad();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Window));
        if (!m_picture.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(0, 0, SplashWnd::width, SplashWnd::height), m_picture);
        }
    }

private:
    QImage m_picture;
};

} // namespace

// The progress line: one line of black text on white, centred at the top and clipped. Setting a line
// only keeps it (a long build sets tens of thousands); every paint shows the newest.
class SplashProgressLine final : public QWidget
{
public:
    SplashProgressLine(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {}

    void setLine(const QString& text) { m_text = text; }
    const QString& line() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), int(Qt::AlignHCenter | Qt::AlignTop), m_text);
    }

private:
    QString m_text;
};

SplashWnd::SplashWnd() = default;

SplashWnd::~SplashWnd()
{
    m_picture = QImage();
    m_progress = nullptr;
    m_window.reset();
}

bool SplashWnd::loadPicture()
{
    const QByteArray& bytes = RuntimeHost::splashImage;
    if (bytes.isEmpty()) {
        reportComError(unspecifiedError, __LINE__, sourceName);
        return false;
    }
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull()) {
        reportComError(unspecifiedError, __LINE__, sourceName);
        return false;
    }
    m_picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_picture.isNull()) {
        reportErrorLocation(__LINE__, QString::fromLatin1(sourceName));
        return false;
    }
    return true;
}

bool SplashWnd::create()
{
    if (m_window)
        return true;
    // Widgets need the widget application; a program without one cannot show the window.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        reportComError(unspecifiedError, __LINE__, sourceName);
        return false;
    }
    if (!loadPicture())
        return false;

    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        reportModuleError(QString(), __LINE__, sourceName);
        return false;
    }
    const QRect desktop = screen->geometry();
    const int left = (desktop.width() - width) / 2;
    const int top = (desktop.height() - height) / 2;
    const int right = (desktop.width() + width) / 2;
    const int bottom = (desktop.height() + height) / 2;

    auto window = std::make_unique<SplashWidget>(m_picture);
    window->setWindowTitle(QStringLiteral("Loading Vortelan Experiment..."));
    window->setGeometry(desktop.x() + left, desktop.y() + top, right - left, bottom - top);

    auto* progress = new SplashProgressLine(QStringLiteral("PROGRESS UPDATES"), window.get());
    progress->setGeometry(80, 442, 560 - 80, 478 - 442);
    progress->setAutoFillBackground(true);
    QPalette white = progress->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    progress->setPalette(white);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    progress->setFont(font);

    // A load that leaves the window answering can be ended from it: its Cancel, or Escape.
    const bool cancellable = loadIsResponsive();
    if (cancellable) {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), window.get());
        cancel->setGeometry(566, 444, 68, 32);
        cancel->setFocusPolicy(Qt::NoFocus);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [cancel] {
            cancelLoad();
            cancel->setEnabled(false);
        });
        window->setFocusPolicy(Qt::StrongFocus);
    }

    window->show();
    window->raise();
    if (cancellable)
        window->activateWindow();
    m_window = std::move(window);
    m_progress = progress;
    return true;
}

void SplashWnd::setProgressText(const QString& text)
{
    if (m_progress) {
        m_progress->setLine(text);
        // Only marks the line for the next paint, which may come while a download waits.
        m_progress->update();
    }
    if (progressObserver)
        progressObserver(text);
    // A long script reports tens of thousands of steps; painting each would cost more than the build.
    // The line always holds the newest text, so the next paint shows it.
    const std::int64_t now = platform::monotonicClockTicks();
    const std::int64_t framePeriod = platform::kClockFrequency * 16 / 1000;
    if (m_lastShownTicks >= 0 && now - m_lastShownTicks < framePeriod)
        return;
    m_lastShownTicks = now;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QWidget* SplashWnd::window() const
{
    return m_window.get();
}

QString SplashWnd::progressText() const
{
    return m_progress ? m_progress->line() : QString();
}

void SplashWnd::setProgressObserver(ProgressObserver observer)
{
    progressObserver = observer;
}

} // namespace vortelan
