#pragma once

#include <QWidget>

class QPushButton;

// The status bar's sign that a script is loading (its includes may take long to download), with the
// load's Cancel. While it shows, Escape in its window cancels too: the window answers during the load.
class LoadIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit LoadIndicator(QWidget* parent = nullptr);
    ~LoadIndicator() override;

    void setLoading(bool loading);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cancel();

    QPushButton* m_cancel = nullptr;
    bool m_loading = false;
};
