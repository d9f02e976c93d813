#pragma once

#include <QBasicTimer>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QString>

// The workbench's own tool-tip window: a frameless label that shows help text near a point, hides
// itself after a time that grows with the text, and reports a click when the text has a help topic,
// so that the page can be opened. The script editor, its completion list and the data editor show
// their hints in it.
class VTSciTip : public QLabel
{
    Q_OBJECT

public:
    // The display time: 10 s, and 40 ms more for every character beyond the first 100.
    static int displayTime(int textLength);
    // The short delay before the tip hides once the pointer has left it.
    static constexpr int hideDelay = 300;

    // The owner is the widget whose tip this is; mouse moves over it are watched.
    VTSciTip(QWidget* owner, const QFont& font);
    ~VTSciTip() override;

    // Shows the text at the global position (one pixel left of it). A hover rectangle (in the owner's
    // coordinates) hides the tip once the pointer leaves it; a null one never does. Text that comes
    // from the script is shown as plain text: only help of our own catalogue keeps its markup.
    void showTip(const QPoint& position, const QString& text, const QString& helpTopic, const QRect& hoverRect,
                 Qt::TextFormat format = Qt::PlainText);

    QString helpTopic() const { return m_helpTopic; }
    QPoint shownPosition() const { return m_position; }

    // The timers as they were armed last: read by the tests instead of waiting for them.
    int expireInterval() const { return m_expireInterval; }
    int expireArmCount() const { return m_expireArmCount; }
    bool isExpireTimerActive() const { return m_expireTimer.isActive(); }
    int expireTimerId() const { return m_expireTimer.timerId(); }
    int hideInterval() const { return m_hideInterval; }
    bool isHideTimerActive() const { return m_hideTimer.isActive(); }
    int hideTimerId() const { return m_hideTimer.timerId(); }

signals:
    void clicked(const QString& helpTopic);

public slots:
    // Hides the tip after the short delay, unless that delay already runs.
    void hideTip();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void restartExpireTimer();
    void startHideTimer();
    void setWatching(bool on);

    QPointer<QWidget> m_owner;
    QPoint m_position;
    QRect m_hoverRect;
    QString m_helpTopic;
    QBasicTimer m_hideTimer;
    QBasicTimer m_expireTimer;
    int m_expireInterval = 0;
    int m_expireArmCount = 0;
    int m_hideInterval = 0;
    bool m_watching = false;
};
