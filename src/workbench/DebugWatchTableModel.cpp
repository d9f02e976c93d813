#include "workbench/DebugWatchTableModel.h"

#include "runtime/model/Property.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/model/Script.h"
#include "runtime/script/PropertyDiagnostics.h"

#include <algorithm>

DebugWatchTableModel::DebugWatchTableModel(QObject* parent)
    : QAbstractTableModel(parent), headers({tr("Property Name"), tr("Property Value")})
{
}

int DebugWatchTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int DebugWatchTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant DebugWatchTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() < 0 || index.row() >= rows.size())
        return QVariant();
    const QPair<QString, QString>& row = rows.at(index.row());
    switch (index.column()) {
    case 0:
        return row.first;
    case 1:
        return row.second;
    default:
        return QVariant();
    }
}

QVariant DebugWatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers.size())
        return QVariant();
    return headers.at(section);
}

void DebugWatchTableModel::resetModel()
{
    beginResetModel();
    rows.clear();
    if (vortelan::Script* script = vortelan::currentScript) {
        // Reading a counter's or a list's property would otherwise draw its next item: looking must
        // not change what the run does next, whoever opened the watch.
        vortelan::Property::DebugWindowScope looking;
        // Properties are made on first lookup; the watch lists all the script could read.
        script->makeAllRegisteredProperties();
        QStringList keys = script->propertyMap.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString& key : qAsConst(keys)) {
            vortelan::Property* property = script->propertyMap.value(key);
            if (!property)
                continue;
            const vortelan::PropertyBag* owner = property->owner();
            // Elements that other elements made, and the hidden default events, were not written by
            // anyone: they would only bury the script's own properties.
            if (!owner || owner->isImplicit() || vortelan::isHiddenDefaultEvent(owner))
                continue;
            rows.append({property->fullName(),
                         vortelan::Property::displayText(property->id(), property->getValue().toString())});
        }
    }
    endResetModel();
}
