/*
 * kx_object.h - the object convention shared by every library family.
 *
 * A family has one operations table per type number. Each table is a struct of
 * function pointers whose first member is `Create` and which has a `Release`
 * slot; every other slot takes the handle first. The helpers below implement
 * the dispatch rules once:
 *   - Create: the type is taken as unsigned; an out-of-range type, an empty
 *     table entry or an empty Create slot gives a null handle.
 *   - Other exports: a null handle, a table that is not one of this family's,
 *     or an empty slot gives `missing` (normally -1); otherwise the slot's
 *     result is returned unchanged.
 *   - Release: a null address or a null handle gives 0; a foreign table or an
 *     empty slot gives -1; otherwise the slot frees and clears the variable.
 *
 * Calls on one object wait for each other: every handle made by `newHandle`
 * has a lock of its own, held by `familyCall` for the whole slot call, so an
 * Init never frees what an Apply on another thread is reading and two Applys
 * never share their working buffers. Distinct objects keep running side by
 * side. The caller's `KxHandle` is a two-field record, so the lock is kept
 * beside it, in a table keyed by the handle; a handle the library did not
 * make (no lock in the table) is called unguarded. Release takes no lock:
 * it frees the object, so a call still running on another thread could not
 * be kept safe by anything inside it, and callers must not let Release
 * overlap other calls on the same object. No slot calls an export on its own
 * object, so the lock need not be recursive.
 */
#ifndef KX_OBJECT_H
#define KX_OBJECT_H

#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>

#include "kxcore.h"

namespace kx {

/* Gives a handle made by `newHandle` its lock; false when there is no memory
 * for it. */
bool addHandleLock(const KxHandle* handle) noexcept;

/* Drops the handle's lock, if it has one; called just before the handle is
 * freed. */
void dropHandleLock(const KxHandle* handle) noexcept;

/* The handle's lock, or null for a handle the library did not make. */
std::mutex* handleLock(const KxHandle* handle);

template <class Ops, std::size_t N>
const Ops* familyOps(const KxHandle* handle, const Ops* const (&types)[N])
{
    if (handle == nullptr || handle->ops == nullptr)
        return nullptr;
    for (const Ops* table : types)
        if (table != nullptr && handle->ops == static_cast<const void*>(table))
            return table;
    return nullptr;
}

template <class Ops, std::size_t N>
KxHandle* familyCreate(int type, const Ops* const (&types)[N])
{
    const unsigned index = static_cast<unsigned>(type);
    if (index >= N || types[index] == nullptr || types[index]->Create == nullptr)
        return nullptr;
    return types[index]->Create(type);
}

template <class Ops, std::size_t N, class Slot, class... Args>
int familyCall(int missing, KxHandle* handle, const Ops* const (&types)[N], Slot Ops::*slot,
               Args... args)
{
    const Ops* ops = familyOps(handle, types);
    if (ops == nullptr || ops->*slot == nullptr)
        return missing;
    std::unique_lock<std::mutex> guard;
    try {
        if (std::mutex* lock = handleLock(handle))
            guard = std::unique_lock<std::mutex>(*lock);
    } catch (const std::system_error&) {
        return missing;  // a lock that cannot be taken: the call is not made
    }
    return (ops->*slot)(handle, args...);
}

template <class Ops, std::size_t N>
int familyRelease(KxHandle** address, const Ops* const (&types)[N])
{
    if (address == nullptr || *address == nullptr)
        return 0;
    const Ops* ops = familyOps(*address, types);
    if (ops == nullptr || ops->Release == nullptr)
        return -1;
    return ops->Release(address);
}

/* Create-slot helper: allocates the handle and its lock (null when either
 * fails), then a value-initialised context; a context that cannot be made
 * leaves the handle with a null context. */
template <class Context>
KxHandle* newHandle(const void* ops)
{
    KxHandle* handle = new (std::nothrow) KxHandle{ops, nullptr};
    if (handle == nullptr)
        return nullptr;
    if (!addHandleLock(handle)) {
        delete handle;
        return nullptr;
    }
    handle->context = new (std::nothrow) Context();
    return handle;
}

template <class Context>
Context* contextOf(KxHandle* handle)
{
    return static_cast<Context*>(handle->context);
}

/* Release-slot helper: frees the context and the handle and clears the
 * caller's variable. */
template <class Context>
int deleteHandle(KxHandle** address)
{
    KxHandle* handle = *address;
    delete static_cast<Context*>(handle->context);
    dropHandleLock(handle);
    delete handle;
    *address = nullptr;
    return 0;
}

}  // namespace kx

#endif
