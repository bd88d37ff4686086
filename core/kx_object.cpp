// The table of per-object locks behind the family dispatch (kx_object.h).
#include "kx_object.h"

#include <atomic>
#include <unordered_map>

namespace kx {

namespace {

/* Set once the table below is destroyed (at exit, or when the library is
 * unloaded): a handle released after that has no entry to drop, and calls
 * still made then go unguarded, as for a handle the library did not make.
 * Constant-initialised, so it is valid before and after the table. */
std::atomic<bool> tableGone{false};

/* One lock per live handle. The table's own mutex is held only to find,
 * add or drop an entry, never during a call, so distinct objects do not
 * wait for each other. Entries stay where they are while others come and
 * go, so a found lock outlives the table's mutex. */
struct HandleLocks {
    std::mutex table;
    std::unordered_map<const KxHandle*, std::mutex> locks;
    ~HandleLocks() { tableGone.store(true); }
};

/* A static object rather than a leaked one: a library unloaded with
 * dlclose() frees it with the rest of its data. */
HandleLocks* handleLocks()
{
    static HandleLocks instance;
    return tableGone.load() ? nullptr : &instance;
}

}  // namespace

bool addHandleLock(const KxHandle* handle) noexcept
{
    HandleLocks* all = handleLocks();
    if (all == nullptr)
        return true;
    try {
        std::lock_guard<std::mutex> guard(all->table);
        all->locks.try_emplace(handle);
        return true;
    } catch (...) {
        return false;
    }
}

void dropHandleLock(const KxHandle* handle) noexcept
{
    HandleLocks* all = handleLocks();
    if (all == nullptr)
        return;
    try {
        std::lock_guard<std::mutex> guard(all->table);
        all->locks.erase(handle);
    } catch (...) {
        // The table's mutex cannot be taken: the entry stays, harmlessly, and
        // is reused by the next handle at this address.
    }
}

std::mutex* handleLock(const KxHandle* handle)
{
    HandleLocks* all = handleLocks();
    if (all == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(all->table);
    auto found = all->locks.find(handle);
    return found == all->locks.end() ? nullptr : &found->second;
}

}  // namespace kx
