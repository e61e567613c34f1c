// Whole descriptors and whole records: SQLCopyDesc, SQLGetDescRec and
// SQLSetDescRec.
//
// All three are built from the field reader and the field writer
// (desc_field.h), so copies see the same live statement state and cause the
// same binding side effects as single field calls.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

struct Desc;

// Copies the source's header and records into the target descriptor.  A
// target of another connection is written under that connection's busy mark
// and lock, as a call of its own would be.
SQLRETURN CopyDescImpl(Desc *source, CopyDescArgs &a);
SQLRETURN GetDescRecImpl(Desc *desc, GetDescRecArgs &a);
SQLRETURN SetDescRecImpl(Desc *desc, SetDescRecArgs &a);
