/*
 * Maps dialled characters to the line chip's DTMF decoder codes and keeps a time-ordered queue of
 * actions. NextSlot strings keys together so that each one starts after the previous key's tone
 * and pause. RunDue fires queued actions once the adapter's clock reaches them.
 */
#include "simadapter/DialScheduler.h"

#include <algorithm>

#include "chips/LineChipRegisters.h"

namespace qzsim {

namespace {
// Decoder codes of the DTMF column-4 keys.
constexpr int DTMF_CODE_A = 13;
constexpr int DTMF_CODE_B = 14;
constexpr int DTMF_CODE_C = 15;
constexpr int DTMF_CODE_D = 0;
}  // namespace

int DtmfCode(char c)
{
    // '1'..'9' map to their own value. '0', '*' and '#' take the chip's codes, A..D in either case
    // take the local codes, and anything else gives -1.
    if (c >= '1' && c <= '9') return c - '0';
    switch (c) {
    case '0': return slic::DTMF_CODE_ZERO;
    case '*': return slic::DTMF_CODE_STAR;
    case '#': return slic::DTMF_CODE_HASH;
    case 'A': case 'a': return DTMF_CODE_A;
    case 'B': case 'b': return DTMF_CODE_B;
    case 'C': case 'c': return DTMF_CODE_C;
    case 'D': case 'd': return DTMF_CODE_D;
    default: return -1;
    }
}

// For example, with the slot free at 0, a 150 ms key at now 100 starts at 100 and frees the slot
// at 250. A key asked for at 120 then starts at 250.
uint64_t DialScheduler::NextSlot(uint64_t now, uint64_t lengthMs)
{
    const uint64_t start = std::max(now, m_freeMs);
    m_freeMs = start + lengthMs;
    return start;
}

void DialScheduler::Schedule(uint64_t dueMs, std::function<void()> action)
{
    m_due.emplace(dueMs, std::move(action));
}

void DialScheduler::RunDue(uint64_t now)
{
    // Equal times run in insertion order. Each action is moved out and erased before it runs, so
    // it may schedule more. Any new action already due runs in this same call.
    while (!m_due.empty() && m_due.begin()->first <= now) {
        auto action = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        action();
    }
}

uint64_t DialScheduler::NextDue() const
{
    return m_due.empty() ? UINT64_MAX : m_due.begin()->first;
}

}  // namespace qzsim
