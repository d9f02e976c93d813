#pragma once

#include <QMap>
#include <QString>
#include <QVector>

#include <utility>
#include <vector>

namespace vortelan {

class Element;
class Trial;

// The trials of a script by the code each goes by, so that validating a trial finds the others that
// share its code without comparing it with every trial of the script. Positions follow the order of
// the trial map, so matches come out in the order a walk over the map would meet them.
//
// A long script has thousands of trials, nearly all with a code of their own: per position the index
// keeps only the hash of the folded code and a link to the next position whose hash falls in the same
// bucket, in flat arrays, and allocates nothing per trial. A trial sits at one entry of the map, the
// one under its name.
class TrialCodeIndex
{
public:
    // How the index reads the map's entries.
    struct Reader
    {
        // The trial an entry is, or nullptr for an entry that is not one.
        Trial* (*trialOf)(Element*) = nullptr;
        // The code a trial goes by.
        QString (*codeOf)(Trial*) = nullptr;
    };

    TrialCodeIndex(const QMap<QString, Element*>& map, const Reader& reader);

    // False once `map` was changed (or is another map) since this index was made from it.
    bool isFor(const QMap<QString, Element*>& map) const { return m_map.isSharedWith(map); }

    // Reads the code of `trial` again: a trial's code changes while the trial itself is parsed.
    void refresh(Trial* trial);

    // The trials other than `except` whose code may equal `code` without regard to case, in map order:
    // every trial whose code does is among them, and the caller compares them itself.
    QVector<Trial*> sharing(const QString& code, const Trial* except = nullptr) const;

    // Equal for two codes whenever QString::compare without regard to case finds them equal.
    static uint hashOf(const QString& code);

private:
    void link(int position);
    void unlink(int position);
    int bucketOf(uint hash) const { return static_cast<int>(hash & m_mask); }

    QMap<QString, Element*> m_map;
    QString (*m_codeOf)(Trial*);
    QVector<Trial*> m_trialAt;
    std::vector<uint> m_hashAt;
    // Per bucket its first position and per position the next one in its bucket (-1: none), both
    // ascending, so that a bucket lists its trials in map order.
    std::vector<int> m_head;
    std::vector<int> m_next;
    uint m_mask = 0;
    // The build validates the trials in map order: the next one refreshed is looked for from here first.
    int m_expected = 0;
    // (trial, position), sorted; made only when a trial is refreshed out of that order.
    std::vector<std::pair<Trial*, int>> m_byTrial;
};

} // namespace vortelan
