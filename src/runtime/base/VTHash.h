#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vortelan {

// The runtime's name maps: the script language matches names without case, so every key is
// lower-cased on the way in and on every lookup. The methods ending in Lower take a key the caller
// lower-cased already, which spares a long script's build a second lower-casing per map.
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

    T valueLower(const QString& lowerKey) const { return Base::value(lowerKey, T()); }
    void insertLower(const QString& lowerKey, const T& value) { Base::insert(lowerKey, value); }
    // An existing entry stays; true when the key was new and the value entered. One search of the
    // table, where contains and insert would make two. An empty key is entered like any other.
    bool tryInsertLower(const QString& lowerKey, const T& value)
    {
        const int before = Base::size();
        T& slot = Base::operator[](lowerKey);
        if (Base::size() == before)
            return false;
        slot = value;
        return true;
    }

    // An empty key is never entered; an existing entry stays.
    bool insertIfAbsent(const QString& key, const T& value)
    {
        const QString lower = key.toLower();
        return !lower.isEmpty() && tryInsertLower(lower, value);
    }

    // Enters the value under its name and, replacing, under its qualified name, unless the name is taken.
    bool insertWithQualified(const QString& name, const QString& qualifiedName, const T& value)
    {
        if (!insertIfAbsent(name, value))
            return false;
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
