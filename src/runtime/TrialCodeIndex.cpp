/*
 * Keeps two lookups over the trial positions of a map: from a trial to its positions, and from a
 * case-folded code to the positions that have it. The constructor fills both, refresh moves a
 * trial's positions when its code has changed, and sharing reads the result. Each bucket stays in
 * ascending order, which is what gives matches in map order.
 */
#include "runtime/TrialCodeIndex.h"

#include <algorithm>

namespace vortelan {

// Copying the map shares its data instead of duplicating it, and isFor tests exactly that sharing.
TrialCodeIndex::TrialCodeIndex(const QMap<QString, Element*>& map, const QVector<Trial*>& trials, CodeOf codeOf)
    : m_map(map), m_codeOf(codeOf), m_trialAt(trials), m_keyAt(trials.size())
{
    for (int i = 0; i < m_trialAt.size(); ++i) {
        Trial* trial = m_trialAt.at(i);
        if (!trial)
            continue;
        m_keyAt[i] = key(m_codeOf(trial));
        m_positions[trial].append(i);
        // Positions are visited in ascending order, so appending leaves every bucket sorted.
        m_byKey[m_keyAt.at(i)].append(i);
    }
}

void TrialCodeIndex::refresh(Trial* trial)
{
    const auto found = m_positions.constFind(trial);
    // A trial that was not in the list at construction is ignored, not added.
    if (found == m_positions.cend())
        return;
    const QString now = key(m_codeOf(trial));
    for (int position : found.value()) {
        const QString before = m_keyAt.at(position);
        if (before == now)
            continue;
        auto old = m_byKey.find(before);
        if (old != m_byKey.end()) {
            old->removeOne(position);
            // Empty buckets are dropped so that codes no trial uses any more do not pile up.
            if (old->isEmpty())
                m_byKey.erase(old);
        }
        QVector<int>& bucket = m_byKey[now];
        // Inserts at the sorted place: position 5 going into a bucket of 2 and 7 gives 2, 5, 7.
        // Appending would break the map order.
        bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), position), position);
        m_keyAt[position] = now;
    }
}

QVector<Trial*> TrialCodeIndex::sharing(const QString& code) const
{
    QVector<Trial*> trials;
    const auto found = m_byKey.constFind(key(code));
    if (found == m_byKey.cend())
        return trials;
    trials.reserve(found->size());
    for (int position : found.value())
        trials.append(m_trialAt.at(position));
    return trials;
}

QString TrialCodeIndex::key(const QString& code)
{
    // Folded unit by unit as the case-blind comparison does it: a low surrogate stands for the folded
    // character of its pair, a high one for itself.
    QString folded(code.size(), Qt::Uninitialized);
    QChar* out = folded.data();
    ushort last = 0;
    for (int i = 0; i < code.size(); ++i) {
        const ushort unit = code.at(i).unicode();
        uint ucs4 = unit;
        if (QChar::isLowSurrogate(ucs4) && QChar::isHighSurrogate(last))
            ucs4 = QChar::surrogateToUcs4(last, unit);
        last = unit;
        const uint caseFolded = QChar::toCaseFolded(ucs4);
        out[i] = QChar::requiresSurrogates(ucs4) ? QChar(QChar::lowSurrogate(caseFolded))
                                                 : QChar(static_cast<ushort>(caseFolded));
    }
    return folded;
}

} // namespace vortelan
