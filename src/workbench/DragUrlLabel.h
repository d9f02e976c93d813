#pragma once

#include <QLabel>
#include <QPoint>
#include <QUrl>

// A label that can be dragged out as a link, to a file manager or another program.
class DragUrlLabel : public QLabel
{
    Q_OBJECT

public:
    explicit DragUrlLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QUrl url() const { return m_url; }

public slots:
    // The label's text is its owner's to set.
    void setUrl(const QUrl& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QUrl m_url;
    QPoint m_dragStart;
};
