#pragma once

#include <QWidget>

class QLabel;

// The status bar's caret indicator: line, column and character in a script, row, column and cell in
// a table, and the number of selected rows while there is a selection.
class PositionInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PositionInfoWidget(QWidget* parent = nullptr);

    // 0: a script's captions; 1: a table's; anything else: none. The selection part hides.
    void setMode(int mode);

    QWidget* selectionWidget;
    QLabel* selectionLabel;
    QLabel* selectedRowsLabel;
    QWidget* widget;
    QLabel* lineLabel;
    QLabel* linePosLabel;
    QLabel* columnLabel;
    QLabel* columnPosLabel;
    QLabel* charLabel;
    QLabel* charPosLabel;

public slots:
    // A negative row or column (a table with no current cell) shows the indicator as before any
    // position was known.
    void positionChanged(int row, int column, int position);
    void selectionChanged(int rows, int cols);

private:
    void showNoPosition();
};
