// What differs between the two drivers built from this tree, beyond the
// export layer: their product description and file name.  The export layer,
// compiled once per character form, hands its form down when the library is
// loaded, before any other code of the driver runs; every layer reads it here.
#pragma once

#include "util/codepage.h"
#include "util/textspan.h"

#include <cstdint>

struct DriverForm {
    bool unicode;
    const char *productDescription;  // string resource 204
    const char *fileName;            // the library's own file name
};

// Sets the form (kept by reference; the export layer's is a constant).
void SetDriverForm(const DriverForm &form);
// The form set; it must have been set.
const DriverForm &ThisDriverForm();

// The driver's narrow text: UTF-8 in the Unicode driver; in the ANSI driver
// the process code page (codepage.h), UTF-8 as well in a UTF-8 locale.
// Where it is UTF-8, narrow text and the server's text are the same bytes.
inline bool NarrowTextIsUtf8() { return ThisDriverForm().unicode || cp_is_utf8(); }

// The longest prefix of n bytes of the driver's narrow text that ends on a
// whole character, where a cut copy of it ends.
inline int64_t NarrowWholePrefix(const char *text, int64_t n)
{
    return NarrowTextIsUtf8() ? utf8_whole_prefix(text, n) : n;
}
