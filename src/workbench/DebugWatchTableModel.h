#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The rows of the debug watch: every property of the current Script that belongs to something the
// script defined, by full name, with its value as the watch shows it (secrets masked).
class DebugWatchTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DebugWatchTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    // Reads every property once. The run is stopped while the watch is open, so the rows stay true
    // until it closes.
    void resetModel();

private:
    QStringList headers;
    QList<QPair<QString, QString>> rows;
};
