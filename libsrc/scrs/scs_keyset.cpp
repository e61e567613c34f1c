// Keyset-driven cursors: the keyset at execute and the fetch by key batches.
#include "scrs/scs_object.h"

uint32_t KS_GetKeySet_KSD(ScsObject *) { return kScsNotCapable; }
uint32_t scs_p_KeysetFetch(ScsObject *, Rowset *, int32_t) { return kScsNotCapable; }
uint32_t scs_p_FetchByKeys(ScsObject *, const Dataset *, uint32_t, uint32_t, bool, Rowset *, uint16_t *, uint32_t *)
{
    return kScsNotCapable;
}
