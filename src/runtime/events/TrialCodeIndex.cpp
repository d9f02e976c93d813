#include "runtime/events/TrialCodeIndex.h"

#include <QChar>

#include <algorithm>

namespace vortelan {

namespace {

// The unit the case-blind comparison compares in place of `unit`, `previous` being the unit before it
// (0 at the start): a low surrogate stands for the folded character of its pair, a high one for itself.
// Nearly every code is ASCII, where folding only lowers the capitals.
inline uint foldedUnit(ushort unit, ushort previous)
{
    if (unit < 0x80)
        return unit - uint('A') < 26u ? unit + 0x20u : unit;
    uint ucs4 = unit;
    if (QChar::isLowSurrogate(ucs4) && QChar::isHighSurrogate(previous))
        ucs4 = QChar::surrogateToUcs4(previous, unit);
    const uint folded = QChar::toCaseFolded(ucs4);
    return QChar::requiresSurrogates(ucs4) ? QChar::lowSurrogate(folded) : (folded & 0xFFFFu);
}

} // namespace

TrialCodeIndex::TrialCodeIndex(const QMap<QString, Element*>& map, const Reader& reader)
    : m_map(map), m_codeOf(reader.codeOf), m_trialAt(map.size()), m_hashAt(size_t(map.size()), 0u),
      m_next(size_t(map.size()), -1)
{
    const int count = m_trialAt.size();
    size_t buckets = 16;
    while (buckets < 2 * size_t(count))
        buckets <<= 1;
    m_head.assign(buckets, -1);
    m_mask = uint(buckets - 1);

    int position = 0;
    for (Element* element : qAsConst(m_map)) {
        Trial* trial = element ? reader.trialOf(element) : nullptr;
        m_trialAt[position] = trial;
        if (trial)
            m_hashAt[size_t(position)] = hashOf(m_codeOf(trial));
        ++position;
    }

    // Put in front from the last position back, which leaves every bucket in ascending order.
    for (int i = count - 1; i >= 0; --i) {
        if (!m_trialAt.at(i))
            continue;
        int& head = m_head[size_t(bucketOf(m_hashAt[size_t(i)]))];
        m_next[size_t(i)] = head;
        head = i;
    }
}

void TrialCodeIndex::link(int position)
{
    int* slot = &m_head[size_t(bucketOf(m_hashAt[size_t(position)]))];
    while (*slot != -1 && *slot < position)
        slot = &m_next[size_t(*slot)];
    m_next[size_t(position)] = *slot;
    *slot = position;
}

void TrialCodeIndex::unlink(int position)
{
    int* slot = &m_head[size_t(bucketOf(m_hashAt[size_t(position)]))];
    while (*slot != position)
        slot = &m_next[size_t(*slot)];
    *slot = m_next[size_t(position)];
    m_next[size_t(position)] = -1;
}

void TrialCodeIndex::refresh(Trial* trial)
{
    if (!trial)
        return;
    // Entries the build does not validate (another kind of element, say) are passed over.
    constexpr int lookAhead = 8;
    int position = m_expected;
    const int last = std::min(m_trialAt.size(), m_expected + lookAhead);
    while (position < last && m_trialAt.at(position) != trial)
        ++position;
    if (position == last) {
        if (m_byTrial.empty()) {
            m_byTrial.reserve(size_t(m_trialAt.size()));
            for (int i = 0; i < m_trialAt.size(); ++i) {
                if (m_trialAt.at(i))
                    m_byTrial.emplace_back(m_trialAt.at(i), i);
            }
            std::sort(m_byTrial.begin(), m_byTrial.end());
        }
        const auto found = std::lower_bound(m_byTrial.cbegin(), m_byTrial.cend(), std::make_pair(trial, 0));
        if (found == m_byTrial.cend() || found->first != trial)
            return;
        position = found->second;
    }
    m_expected = position + 1;
    const uint now = hashOf(m_codeOf(trial));
    if (now == m_hashAt[size_t(position)])
        return;
    unlink(position);
    m_hashAt[size_t(position)] = now;
    link(position);
}

QVector<Trial*> TrialCodeIndex::sharing(const QString& code, const Trial* except) const
{
    QVector<Trial*> trials;
    const uint hash = hashOf(code);
    for (int position = m_head[size_t(bucketOf(hash))]; position != -1; position = m_next[size_t(position)]) {
        Trial* trial = m_trialAt.at(position);
        if (m_hashAt[size_t(position)] == hash && trial != except)
            trials.append(trial);
    }
    return trials;
}

uint TrialCodeIndex::hashOf(const QString& code)
{
    const ushort* unit = reinterpret_cast<const ushort*>(code.constData());
    const ushort* const end = unit + code.size();
    uint hash = 2166136261u;
    ushort previous = 0;
    for (; unit != end; ++unit) {
        hash = (hash ^ foldedUnit(*unit, previous)) * 16777619u;
        previous = *unit;
    }
    // The bucket is taken from the low bits, which the multiplications above leave poorly mixed.
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    return hash;
}

} // namespace vortelan
