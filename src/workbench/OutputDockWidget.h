#pragma once

#include "workbench/RuntimeMessage.h"
#include "workbench/VTDockWidget.h"

class QTextBrowser;

// The dock that shows the last run's messages as a rich-text log, one paragraph a message.
class OutputDockWidget : public VTDockWidget
{
    Q_OBJECT

public:
    explicit OutputDockWidget(QWidget* parent = nullptr);

    QTextBrowser* browser() const { return m_browser; }
    static QString formatMessage(const vortelan::DiagnosticMessage& message);

public slots:
    void clear();
    void processMessage(const RuntimeMessage& message);

private:
    QTextBrowser* m_browser;
};
