/*
 * Turns a press and enough mouse movement into a drag offering the label's URL, measured from the
 * point the left press recorded.
 */
#include "workbench/DragUrlLabel.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

DragUrlLabel::DragUrlLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {}

void DragUrlLabel::setUrl(const QUrl& url)
{
    m_url = url;
}

void DragUrlLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStart = event->pos();
}

void DragUrlLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    // Adds both axes: with a start distance of 10, 6 across and 4 down is enough.
    if ((event->pos() - m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return;
    auto* mime = new QMimeData;
    mime->setUrls({m_url});
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::LinkAction);
    drag->deleteLater();
}
