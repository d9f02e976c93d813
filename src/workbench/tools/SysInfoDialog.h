#pragma once

#include <QDialog>

class QTextEdit;

// A read-only report of the program's version and the machine as the runtime sees it: platform,
// processor, memory, timer, network, the display back end and every monitor. Copy Info puts it on
// the clipboard.
class SysInfoDialog : public QDialog
{
    Q_OBJECT
public:
    // One monitor's row values, as the display layer holds them.
    struct Monitor
    {
        QString name;
        int depth = 0;
        int width = 0;
        int height = 0;
        double widthMm = 0.0;
        double heightMm = 0.0;
        int dpiX = 0;
        int dpiY = 0;
        int refreshRate = 0;
    };

    explicit SysInfoDialog(QWidget* parent = nullptr);

    int exec() override;

    // Builds the report into the text view; false (and an empty view) when the display cannot be
    // had or does not start.
    bool fillReport();
    QTextEdit* report() const { return m_sysInfoLabel; }

    // The three tables of one monitor (index from 0); C-locale numbers.
    static QString monitorRows(int index, const Monitor& monitor);
    // 1000 divided by the counter's frequency, with 19 decimals.
    static QString timerResolutionText(double frequency);
    // The text of a video-sync mode; empty outside 0 to 3.
    static QString videoSyncText(int mode);

public slots:
    void copyInfo();
    void processFinished(int exitCode);

private:
    QTextEdit* m_sysInfoLabel = nullptr;
};
