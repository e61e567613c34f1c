// Helpers of the exported entry points.
//
// The entry points only convert: they pack the caller's arguments into the
// record of the call and, in the wide forms, convert UTF-16 input text to
// UTF-8.  Text outputs go to the caller's buffer as they are: the
// implementation writes them in the form the call's character-form flag
// names, so that it can always report the length of the whole text.
// Everything else happens behind the dispatcher.  unixODBC's SQLWCHAR is a
// 16-bit unsigned integer; the driver's 16-bit text is char16_t, cast here at
// the boundary.
#pragma once

#include "odbc/common/arg_length.h"
#include "odbc/dispatch/calls.h"
#include "odbc/dispatch/dispatch.h"
#include "util/utf8.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#define VNX_EXPORT extern "C" __attribute__((visibility("default")))

namespace api {

inline const char16_t *U16(const SQLWCHAR *w) { return reinterpret_cast<const char16_t *>(w); }
inline char16_t *U16(SQLWCHAR *w) { return reinterpret_cast<char16_t *>(w); }
inline SQLCHAR *U8(char *s) { return reinterpret_cast<SQLCHAR *>(s); }

// The UTF-8 form of a UTF-16 input: a new copy (NULL stays NULL), which the
// implementation receives with the length SQL_NTS in place of `length`.  A
// length that the implementation refuses is left as the caller gave it and
// the text is not converted: the implementation refuses the call before it
// reads any text.
inline char *WideInputCopy(const SQLWCHAR *text, SQLLEN &length)
{
    if (RefusedLength(length))
        return nullptr;
    char *copy = text ? wide_to_utf8_dup(U16(text), length) : nullptr;
    length = SQL_NTS;
    return copy;
}

// A UTF-16 input converted for the duration of one call.
class WideIn {
public:
    WideIn(const SQLWCHAR *text, SQLLEN length)
        : length_(length), text_(WideInputCopy(text, length_))
    {
    }
    ~WideIn() { free(text_); }
    WideIn(const WideIn &) = delete;
    WideIn &operator=(const WideIn &) = delete;

    SQLCHAR *get() const { return U8(text_); }
    // SQL_NTS, or the refused length, in the type of the call's argument.
    template <class Len>
    Len length() const
    {
        return static_cast<Len>(length_);
    }

private:
    SQLLEN length_;
    char *text_;
};

// The caller's UTF-16 output buffer, handed to an implementation that writes
// it itself in the wide form (the call's character-form flag says so).
inline SQLCHAR *WideOutBuffer(SQLWCHAR *buffer) { return reinterpret_cast<SQLCHAR *>(buffer); }

}  // namespace api
