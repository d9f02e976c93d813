/*
 * Lets an object follow its class's table by count alone while its entries match, and copies the
 * matched beginning into its own list at the first difference.
 */
#include "runtime/model/RegisteredEntries.h"

namespace vortelan {

void RegisteredEntries::append(Table* table, const RegisteredEntry& entry)
{
    if (table && !m_own && (!m_table || m_table == table)) {
        if (m_count == table->size())
            table->push_back(entry);
        if ((*table)[m_count] == entry) {
            m_table = table;
            ++m_count;
            return;
        }
    }
    // With table A, B, C and a count of 1, appending C gives the own list A, C.
    makeOwn();
    m_own->push_back(entry);
}

std::vector<RegisteredEntry> RegisteredEntries::entries() const
{
    if (m_own)
        return *m_own;
    std::vector<RegisteredEntry> result;
    if (m_table)
        result.assign(m_table->begin(), m_table->begin() + std::ptrdiff_t(m_count));
    return result;
}

void RegisteredEntries::makeOwn()
{
    if (m_own)
        return;
    // entries() reads the table and count, so both are reset only afterwards.
    m_own = std::make_unique<std::vector<RegisteredEntry>>(entries());
    m_table = nullptr;
    m_count = 0;
}

} // namespace vortelan
