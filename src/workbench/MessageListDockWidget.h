#pragma once

#include "workbench/DocumentPosition.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/VTDockWidget.h"

#include <QList>

class MessageListModel;
class QAction;
class QKeyEvent;
class QModelIndex;
class QTreeView;

// The dock that lists the last run's errors, warnings, messages and data-file notices; a row leads to
// the element and attribute it names, or opens the data file. A runner's errors, warnings and debug
// output also go to the console it was started from.
class MessageListDockWidget : public VTDockWidget
{
    Q_OBJECT

public:
    explicit MessageListDockWidget(QWidget* parent = nullptr);

    MessageListModel* model() const { return m_model; }
    QTreeView* view() const { return m_view; }
    QList<QAction*> contextActions() const { return m_actions; }

signals:
    void goToPosition(DocumentPosition documentPosition);
    void goToPositionInFile(QString scriptPath, QString elementKey, QString elementAttribute);
    void goToFile(QString fileName);

public slots:
    void clear();
    void processMessage(const RuntimeMessage& message);
    void onActivated(const QModelIndex& index);
    void onContextMenu(const QPoint& pos);
    void onCopyItem();
    void onGotoItem();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* actionForKey(const QKeyEvent* event) const;

    MessageListModel* m_model;
    QTreeView* m_view;
    QList<QAction*> m_actions;
};

// The look of the workbench's list docks: flat rows with grid lines, selected whole and one at a time,
// in the view palette's selection colours.
void setUpListDockView(QTreeView* view);
