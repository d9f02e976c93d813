#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vortelan {

// The runtime's name maps: the script language matches names without case, so every key is
// lower-cased on the way in and on every lookup.
template <typename T>
class VTHash : public QHash<QString, T>
{
public:
    using Base = QHash<QString, T>;

    T value(const QString& key) const { return Base::value(key.toLower(), T()); }
    T value(const QString& key, const T& fallback) const { return Base::value(key.toLower(), fallback); }
    bool contains(const QString& key) const { return Base::contains(key.toLower()); }
    typename Base::iterator insert(const QString& key, const T& value) { return Base::insert(key.toLower(), value); }
    int remove(const QString& key) { return Base::remove(key.toLower()); }
    T take(const QString& key) { return Base::take(key.toLower()); }
    typename Base::iterator find(const QString& key) { return Base::find(key.toLower()); }
    typename Base::const_iterator find(const QString& key) const { return Base::find(key.toLower()); }
    T& operator[](const QString& key) { return Base::operator[](key.toLower()); }

    // An empty key is never entered; an existing entry stays.
    bool insertIfAbsent(const QString& key, const T& value)
    {
        const QString lower = key.toLower();
        if (lower.isEmpty() || Base::contains(lower))
            return false;
        Base::insert(lower, value);
        return true;
    }

    // Enters the value under its name and, replacing, under its qualified name, unless the name is taken.
    bool insertWithQualified(const QString& name, const QString& qualifiedName, const T& value)
    {
        const QString lower = name.toLower();
        if (lower.isEmpty() || Base::contains(lower))
            return false;
        Base::insert(lower, value);
        Base::insert(qualifiedName.toLower(), value);
        return true;
    }
};

template <typename T>
bool insertIfAbsent(QMap<QString, T>& map, const QString& key, const T& value)
{
    const QString lower = key.toLower();
    if (lower.isEmpty() || map.contains(lower))
        return false;
    map.insert(lower, value);
    return true;
}

inline bool appendUnique(QStringList& list, const QString& text)
{
    if (list.contains(text))
        return false;
    list.append(text);
    return true;
}

template <typename List>
void deleteAllAndClear(List& list)
{
    qDeleteAll(list);
    list.clear();
}

} // namespace vortelan
