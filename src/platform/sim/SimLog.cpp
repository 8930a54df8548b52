/*
 * Keeps the entries in one vector behind a mutex, so additions from several threads land in a
 * single order. Every query takes the same lock and reads the whole vector.
 */
#include "platform/sim/SimLog.h"

namespace platform::sim {

void SimLog::Add(std::string entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

std::vector<std::string> SimLog::Entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void SimLog::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

int SimLog::IndexOf(const std::string& entry, std::size_t from) const
{
    std::lock_guard lock(m_mutex);
    // A `from` at or past the end skips the loop and gives -1.
    for (std::size_t i = from; i < m_entries.size(); ++i)
        if (m_entries[i] == entry) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> SimLog::WithPrefix(const std::string& prefix) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& e : m_entries)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

}  // namespace platform::sim
