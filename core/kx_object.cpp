// The table of per-object locks behind the family dispatch (kx_object.h).
#include "kx_object.h"

#include <unordered_map>

namespace kx {

namespace {

/* One lock per live handle. The table's own mutex is held only to find,
 * add or drop an entry, never during a call, so distinct objects do not
 * wait for each other. Entries stay where they are while others come and
 * go, so a found lock outlives the table's mutex. */
struct HandleLocks {
    std::mutex table;
    std::unordered_map<const KxHandle*, std::mutex> locks;
};

/* Never destroyed, so that a handle released during the program's exit
 * still finds the table. */
HandleLocks& handleLocks()
{
    static HandleLocks* instance = new HandleLocks;
    return *instance;
}

}  // namespace

bool addHandleLock(const KxHandle* handle) noexcept
{
    HandleLocks& all = handleLocks();
    try {
        std::lock_guard<std::mutex> guard(all.table);
        all.locks.try_emplace(handle);
        return true;
    } catch (...) {
        return false;
    }
}

void dropHandleLock(const KxHandle* handle) noexcept
{
    HandleLocks& all = handleLocks();
    try {
        std::lock_guard<std::mutex> guard(all.table);
        all.locks.erase(handle);
    } catch (...) {
        // The table's mutex cannot be taken: the entry stays, harmlessly, and
        // is reused by the next handle at this address.
    }
}

std::mutex* handleLock(const KxHandle* handle)
{
    HandleLocks& all = handleLocks();
    std::lock_guard<std::mutex> guard(all.table);
    auto found = all.locks.find(handle);
    return found == all.locks.end() ? nullptr : &found->second;
}

}  // namespace kx
