#pragma once

#include <QDialog>
#include <QString>

class DebugWatchTableModel;
class QFrame;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

// The debug watch: while a run is stopped, lists every property of the running script with its
// value, filtered by a part of the name. It only reads; closing it lets the run go on. The filter
// typed last stays for the next watch of the process.
class DebugWatchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DebugWatchDialog(QWidget* parent = nullptr);
    ~DebugWatchDialog() override;

    // Without anyone to answer (VORTELAN_NONINTERACTIVE=1) the watch is dismissed at once.
    int exec() override;

    // The filter the next watch opens with.
    static QString lastFilter();

    QFrame* frame = nullptr;
    QLabel* label = nullptr;
    QLineEdit* filterEdit = nullptr;
    QTableView* watchTableView = nullptr;
    DebugWatchTableModel* model = nullptr;
    QSortFilterProxyModel* proxyModel = nullptr;
};
