// One ordered record of what the simulated platform was asked to do, so a
// test can check the order of calls across windows, tray, clock and
// processes. Tests may add their own entries (a recording driver gate, say).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sim {

class SimLog {
public:
    void Add(std::string entry);
    std::vector<std::string> Entries() const;
    void Clear();
    // Index of the first entry equal to `entry` at or after `from`; -1 if none.
    int IndexOf(const std::string& entry, std::size_t from = 0) const;
    bool Contains(const std::string& entry) const { return IndexOf(entry) >= 0; }
    // Entries that begin with `prefix`, in order.
    std::vector<std::string> WithPrefix(const std::string& prefix) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

}  // namespace platform::sim
