#include "runtime/display/ProgressWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>
#include <QWindow>
#include <QtGlobal>

#include <limits>

namespace vortelan {

namespace {

constexpr unsigned unspecifiedError = 0x80004005u;

// Storing that ends sooner shows no window: a run's data files are closed and its end logged before
// any window of its own can come up (and take the run down with it, when the system cannot make one).
constexpr int kShowAfterMs = 1000;

} // namespace

ProgressWindow::ProgressWindow(const QString& title, const QString& line) : m_title(title), m_line(line)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("Failed to create ProgressDialog! hr=%08x", unspecifiedError);
        return;
    }
    m_available = true;
}

ProgressWindow::~ProgressWindow()
{
    m_dialog.reset();
}

void ProgressWindow::show(bool atOnce)
{
    if (!m_available)
        return;
    // Made only now: a progress dialog starts its own timer when it is made and shows itself when that
    // runs out, which during a run would put a window over the stimuli. From here on that timer is
    // what shows it, once storing has lasted a moment.
    if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>();
        m_dialog->setCancelButton(nullptr);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
    }
    m_dialog->setWindowTitle(m_title);
    m_dialog->setLabelText(m_line);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // Whatever button the dialog would offer, storing cannot be cancelled.
    const QList<QAbstractButton*> buttons = m_dialog->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons)
        button->hide();
    m_dialog->setMinimumDuration(atOnce ? 0 : kShowAfterMs);
    // Storing starts: the dialog's clock, which shows it when the time has passed, starts here.
    m_dialog->setValue(m_dialog->minimum());
    if (!atOnce)
        return;
    m_dialog->show();
    // On the screen before the caller blocks: the window system maps it on its own time, and it is
    // painted once it is exposed.
    QElapsedTimer waited;
    waited.start();
    QWindow* handle = m_dialog->windowHandle();
    while (handle && !handle->isExposed() && waited.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!handle->isExposed())
            QThread::msleep(1);
    }
    m_dialog->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressWindow::setProgress(qint64 done, qint64 total)
{
    if (!m_dialog)
        return;
    // The dialog counts in int; large totals are scaled down together with the step.
    while (total > std::numeric_limits<int>::max()) {
        total /= 2;
        done /= 2;
    }
    m_dialog->setMaximum(int(total));
    m_dialog->setValue(int(qBound<qint64>(0, done, total)));
}

void ProgressWindow::stop()
{
    if (!m_dialog)
        return;
    // Its clock stops too, or a dialog not shown yet would come up on the next turn of the loop.
    m_dialog->reset();
    m_dialog->hide();
}

QProgressDialog* ProgressWindow::dialog() const
{
    return m_dialog.get();
}

} // namespace vortelan
