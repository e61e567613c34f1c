// Calls into the operation table from the statement paths.
//
// A database layer leaves the slots of what it cannot do empty.  The core
// never calls through an empty slot: it answers 43 (S1C00, "Driver not
// capable") in the slot's place, so an application that asks for more than
// the layer provides gets a diagnostic instead of a crash.
#pragma once

#include "shared/optable.h"

#include <cstdint>
#include <utility>

inline constexpr uint32_t kErrSlotEmpty = 43;  // S1C00

// The result of slot S called through `ref`, or 43 when the slot is empty.
template <OpSlot S, class... A>
uint32_t SlotCall(const OpTableRef &ref, A &&...args)
{
    const OpFn<S> fn = OpFind<S>(ref);
    if (!fn)
        return kErrSlotEmpty;
    return fn(std::forward<A>(args)...);
}
