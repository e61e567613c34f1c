// Helpers of the exported entry points.
//
// The entry points only convert: they pack the caller's arguments into the
// record of the call and, in the wide forms, convert UTF-16 text to UTF-8 on
// the way in and back on the way out.  Everything else happens behind the
// dispatcher.  unixODBC's SQLWCHAR is a 16-bit unsigned integer; the driver's
// 16-bit text is char16_t, cast here at the boundary.
#pragma once

#include "odbc/calls.h"
#include "odbc/dispatch.h"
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

// A length that a text input refuses: negative and not SQL_NTS.  A wide
// export hands such a length to its implementation unconverted, which
// refuses it before any text is read.
inline bool RefusedLength(SQLLEN length) { return length < 0 && length != SQL_NTS; }

// A UTF-16 input converted to a new UTF-8 string for the duration of one
// call; NULL stays NULL.  The implementation receives it with the length
// SQL_NTS in place of the caller's.
class WideIn {
public:
    WideIn(const SQLWCHAR *text, SQLLEN length)
        : text_(text ? wide_to_utf8_dup(U16(text), length) : nullptr)
    {
    }
    ~WideIn() { free(text_); }
    WideIn(const WideIn &) = delete;
    WideIn &operator=(const WideIn &) = delete;

    SQLCHAR *get() const { return U8(text_); }

private:
    char *text_;
};

// The UTF-8 work buffer of a wide text output: 4 bytes per caller character
// plus a terminator.  The byte count handed to the implementation is clamped
// to the maximum of the length field that carries it, so a large buffer
// never wraps a 16-bit count into a negative one.
class WideOut {
public:
    WideOut(SQLWCHAR *out, long chars, long fieldMax) : out_(out), chars_(chars)
    {
        if (chars > 0) {
            const size_t bytes = static_cast<size_t>(chars) * 4;
            work_ = static_cast<char *>(malloc(bytes + 1));
            failed_ = work_ == nullptr;
            size_ = static_cast<long>(std::min<size_t>(bytes, static_cast<size_t>(fieldMax)));
            if (work_)
                work_[0] = '\0';
        } else {
            size_ = chars;
        }
    }
    ~WideOut() { free(work_); }
    WideOut(const WideOut &) = delete;
    WideOut &operator=(const WideOut &) = delete;

    bool failed() const { return failed_; }
    SQLCHAR *buffer() const { return U8(work_); }
    long size() const { return size_; }

    // After the call: converts the text into the caller's buffer when there
    // is one and the call succeeded.  `chars` gets the full length in
    // characters; the result says whether the caller's buffer cut the text.
    bool convert(SQLRETURN rc, bool &converted, uint16_t &chars) const
    {
        converted = false;
        if (!out_ || !work_ || (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO))
            return false;
        converted = true;
        return utf8_to_wide_out(work_, U16(out_), chars_, &chars) != 0;
    }

private:
    SQLWCHAR *out_;
    long chars_;
    char *work_ = nullptr;
    bool failed_ = false;
    long size_ = 0;
};

// Finishes a wide text output whose length field is `Len`: the character
// count replaces the byte count the implementation stored, and a cut text
// gives 01004 on the handle and SQL_SUCCESS_WITH_INFO.
template <class Len>
SQLRETURN FinishWideOut(const WideOut &out, SQLRETURN rc, Len *length, HandleKind kind,
                        SQLHANDLE handle)
{
    bool converted = false;
    uint16_t chars = 0;
    const bool cut = out.convert(rc, converted, chars);
    if (!converted)
        return rc;
    if (length)
        *length = static_cast<Len>(chars);
    if (cut) {
        SetErrorOnHandle(kind, handle, kErrTruncated);
        return SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

}  // namespace api
