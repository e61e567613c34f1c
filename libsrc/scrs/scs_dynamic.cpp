// Dynamic and mixed cursors: key windows found by seeks.
#include "scrs/scs_object.h"

uint32_t scs_p_MixedFetch(ScsObject *, int32_t, uint16_t, Rowset *) { return kScsNotCapable; }
uint32_t scs_p_DynamicFetch(ScsObject *, int32_t, uint16_t, Rowset *) { return kScsNotCapable; }
