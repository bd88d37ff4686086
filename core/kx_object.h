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
 */
#ifndef KX_OBJECT_H
#define KX_OBJECT_H

#include <cstddef>
#include <new>

#include "kxcore.h"

namespace kx {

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

/* Create-slot helper: allocates the handle (null on failure), then a
 * value-initialised context; a context that cannot be made leaves the handle
 * with a null context. */
template <class Context>
KxHandle* newHandle(const void* ops)
{
    KxHandle* handle = new (std::nothrow) KxHandle{ops, nullptr};
    if (handle == nullptr)
        return nullptr;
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
    delete handle;
    *address = nullptr;
    return 0;
}

}  // namespace kx

#endif
