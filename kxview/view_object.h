// What the view objects of both families have in common: when an object
// answers its calls, and the rules its Init and Apply share. Internal to the
// view library.
#ifndef KXVIEW_VIEW_OBJECT_H
#define KXVIEW_VIEW_OBJECT_H

#include <cstdint>

#include "kx_object.h"
#include "kxcore.h"

namespace kx {

/* The context of an object that Init has built; null for a handle without
 * one or an object that is not ready (since Create, or since a refused
 * Init), which Apply and every reader of its tables or mask refuse (-1,
 * nothing written). The context has a `ready` flag that Init sets last. */
template <class Context>
Context* readyContext(KxHandle* h)
{
    Context* ctx = h == nullptr ? nullptr : contextOf<Context>(h);
    return ctx != nullptr && ctx->ready ? ctx : nullptr;
}

/* A length query (GetLUTLen, GetMaskLen) that readyContext refused: -1, and
 * a length of 0 for an object that is not ready, so that a caller who sizes
 * its buffer from it gets none to fill; without a context nothing is
 * written. */
inline int32_t refusedLength(const KxHandle* h, int32_t* length)
{
    if (h != nullptr && h->context != nullptr && length != nullptr)
        *length = 0;
    return KX_ERR_HANDLE;
}

}  // namespace kx

#endif
