#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

namespace vortelan {

class Element;
class Trial;

// The trials of a script by the code each goes by, so that validating a trial finds the others that
// share its code without comparing it with every trial of the script. Positions follow the order of
// the trial map, so matches come out in the order a walk over the map would meet them.
class TrialCodeIndex
{
public:
    using CodeOf = QString (*)(Trial*);

    // `trials` holds, per entry of `map` in its order, the trial there or nullptr for an entry that is
    // not one.
    TrialCodeIndex(const QMap<QString, Element*>& map, const QVector<Trial*>& trials, CodeOf codeOf);

    // False once `map` was changed (or is another map) since this index was made from it.
    bool isFor(const QMap<QString, Element*>& map) const { return m_map.isSharedWith(map); }

    // Reads the code of `trial` again: a trial's code changes while the trial itself is parsed.
    void refresh(Trial* trial);

    // The trials whose code equals `code` without regard to case, in map order (candidates: the
    // caller compares them itself).
    QVector<Trial*> sharing(const QString& code) const;

    // Equal for two codes exactly when QString::compare without regard to case finds them equal.
    static QString key(const QString& code);

private:
    QMap<QString, Element*> m_map;
    CodeOf m_codeOf;
    QVector<Trial*> m_trialAt;
    QVector<QString> m_keyAt;
    QHash<Trial*, QVector<int>> m_positions;
    QHash<QString, QVector<int>> m_byKey;
};

} // namespace vortelan
