#include "workbench/LoadIndicator.h"

#include "runtime/base/ResponsiveLoad.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

LoadIndicator::LoadIndicator(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Loading the script..."), this));
    auto* busy = new QProgressBar(this);
    // No end is known: the bar moves to and fro.
    busy->setRange(0, 0);
    busy->setFixedWidth(100);
    busy->setMaximumHeight(16);
    layout->addWidget(busy);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &LoadIndicator::cancel);
    hide();
}

LoadIndicator::~LoadIndicator()
{
    setLoading(false);
}

void LoadIndicator::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    if (loading) {
        m_cancel->setEnabled(true);
        qApp->installEventFilter(this);
    } else if (qApp) {
        qApp->removeEventFilter(this);
    }
    setVisible(loading);
}

void LoadIndicator::cancel()
{
    vortelan::cancelLoad();
    m_cancel->setEnabled(false);
}

bool LoadIndicator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return false;
    // Only the keys of this window: a dialog opened meanwhile keeps its own Escape.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window())
        return false;
    // Taken before any shortcut of the window or the editor's own use of the key.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        cancel();
    return true;
}
