#pragma once

#include <QString>

#include <memory>

class QProgressDialog;

namespace vortelan {

// The modal progress window shown while the data files are stored after a run ("Storing results.
// Please wait..."), once storing has lasted a moment: a run that stores quickly shows none. It has no cancel button: storing is never cut short. Without a widget application
// there is no dialog, and every call does nothing. The dialog itself is made when it is first shown, after
// the run: nothing of it exists, and so nothing of it can show itself, while the stimuli run.
class ProgressWindow
{
public:
    ProgressWindow(const QString& title, const QString& line);
    virtual ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Storing begins: the window with the title and the line comes up when it lasts (the caller's
    // progress, or the event loop turned while it goes on), or at once (on the screen before this
    // returns) for storing that may block the loop for long. The caller then sets the progress and
    // stops the window.
    void show(bool atOnce = false);
    void setProgress(qint64 done, qint64 total);
    void stop();

    // Null until the window is first shown.
    QProgressDialog* dialog() const;

private:
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_available = false;
    QString m_title;
    QString m_line;
};

} // namespace vortelan
