// The call dispatcher and the call descriptors.
//
// Every exported ODBC function except SQLCancel, the XA exports and the setup
// exports is a thin entry point that packs its arguments into the record of
// its call (call_args.h) and hands it to `CallODBC` with a static call
// descriptor.  `CallODBC` is the one place where the core checks that it is
// initialised, traces the call on entry and exit, validates the handle
// against the table of its kind and the object's type tag, serialises calls
// (global lock, the connection's busy mark, the per-connection lock, the
// process-wide call lock), empties the handle's diagnostics and runs the
// implementation.  Implementations therefore never take these locks
// themselves and never validate their own handle.  The diagnostic calls
// (SQLError, SQLGetDiagRec, SQLGetDiagField) are the exception: they only
// read, and run whole under the global lock, also beside a running call.
//
// Arguments travel typed.  A descriptor is made from its implementation
// function, whose parameter types fix the object kind and the argument
// record; the export can only pass the record type the descriptor was made
// for (`TypedCall<Args>`), and the descriptor's trace format is checked at
// compile time against the values the record traces.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <array>
#include <cstdio>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

struct Envr;
struct Conn;
struct Stmt;
struct Desc;
struct OpTableRef;

enum class HandleKind : uint32_t { None = 1, Env = 2, Dbc = 3, Stmt = 4, Desc = 5 };

using ImplFn = SQLRETURN (*)(void *object, void *args);
using TraceArgsFn = int (*)(char *buffer, size_t size, const char *format, const void *args);

// The static record of one dispatched call.
struct CallDescriptor {
    const char *cd_name;      // ODBC name without "SQL", as traced
    const char *cd_traceFmt;  // printf format of the arguments after the handle
    uint32_t cd_clearDiag;    // 1: empty the handle's diagnostics before the call
    HandleKind cd_kind;
    ImplFn cd_impl;           // the implementation, reached through a typed thunk
    TraceArgsFn cd_traceArgs; // formats the argument record with cd_traceFmt
};

template <class Args>
struct TypedCall {
    CallDescriptor d;
};

// ---------------------------------------------------------------------------
// Compile-time check of a trace format against the traced value types.

namespace dispatch_detail {

enum class TraceType { Int, UInt, Long, ULong, Ptr, Str, Bad };

template <class T>
constexpr TraceType TraceTypeOf()
{
    if constexpr (std::is_same_v<T, int>)
        return TraceType::Int;
    else if constexpr (std::is_same_v<T, unsigned>)
        return TraceType::UInt;
    else if constexpr (std::is_same_v<T, long>)
        return TraceType::Long;
    else if constexpr (std::is_same_v<T, unsigned long>)
        return TraceType::ULong;
    else if constexpr (std::is_same_v<T, const void *>)
        return TraceType::Ptr;
    else if constexpr (std::is_same_v<T, const char *>)
        return TraceType::Str;
    else
        return TraceType::Bad;
}

template <class Tuple, size_t... I>
constexpr auto TraceTypesOf(std::index_sequence<I...>)
{
    return std::array<TraceType, sizeof...(I)>{TraceTypeOf<std::tuple_element_t<I, Tuple>>()...};
}

// True when every conversion of `fmt` takes the value of the matching type,
// in order, and the counts agree.
template <class Tuple>
constexpr bool TraceFormatFits(const char *fmt)
{
    constexpr auto types = TraceTypesOf<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
    size_t n = 0;
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '0' || *p == '#' || *p == ' ' || *p == '+' ||
               (*p >= '1' && *p <= '9'))
            ++p;
        bool isLong = false;
        if (*p == 'l') {
            isLong = true;
            ++p;
        }
        TraceType want = TraceType::Bad;
        switch (*p) {
        case 'd':
        case 'i':
            want = isLong ? TraceType::Long : TraceType::Int;
            break;
        case 'u':
        case 'x':
        case 'X':
            want = isLong ? TraceType::ULong : TraceType::UInt;
            break;
        case 'p':
            want = isLong ? TraceType::Bad : TraceType::Ptr;
            break;
        case 's':
            want = isLong ? TraceType::Bad : TraceType::Str;
            break;
        default:
            return false;
        }
        if (n >= types.size() || types[n] != want)
            return false;
        ++n;
    }
    return n == types.size();
}

template <class T>
struct KindOf;
template <>
struct KindOf<Envr> {
    static constexpr HandleKind value = HandleKind::Env;
};
template <>
struct KindOf<Conn> {
    static constexpr HandleKind value = HandleKind::Dbc;
};
template <>
struct KindOf<Stmt> {
    static constexpr HandleKind value = HandleKind::Stmt;
};
template <>
struct KindOf<Desc> {
    static constexpr HandleKind value = HandleKind::Desc;
};

template <auto Impl>
struct ImplTraits;

template <class Obj, class Args, SQLRETURN (*Impl)(Obj *, Args &)>
struct ImplTraits<Impl> {
    using args = Args;
    static constexpr HandleKind kind = KindOf<Obj>::value;
    static SQLRETURN Thunk(void *object, void *a)
    {
        return Impl(static_cast<Obj *>(object), *static_cast<Args *>(a));
    }
};

template <class Args, SQLRETURN (*Impl)(Args &)>
struct ImplTraits<Impl> {
    using args = Args;
    static constexpr HandleKind kind = HandleKind::None;
    static SQLRETURN Thunk(void *, void *a) { return Impl(*static_cast<Args *>(a)); }
};

template <class Args, auto Tracer>
int TraceArgs(char *buffer, size_t size, const char *format, const void *a)
{
    const auto values = (static_cast<const Args *>(a)->*Tracer)();
    return std::apply(
        [&](auto... v) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            return snprintf(buffer, size, format, v...);
#pragma GCC diagnostic pop
        },
        values);
}

// Evaluated only at compile time: a format that does not fit its record
// stops the build here.
inline void TraceFormatMismatch() {}

template <class Args>
inline constexpr auto DefaultTracer = &Args::trace;

}  // namespace dispatch_detail

// Makes the descriptor of a call from its implementation.  The record type
// and the handle kind come from the implementation's parameters; `Tracer`
// picks the record's member that gives the traced values.
template <auto Impl, auto Tracer = dispatch_detail::DefaultTracer<
                         typename dispatch_detail::ImplTraits<Impl>::args>>
consteval TypedCall<typename dispatch_detail::ImplTraits<Impl>::args>
MakeCall(const char *name, const char *traceFmt, uint32_t clearDiag)
{
    using Traits = dispatch_detail::ImplTraits<Impl>;
    using Args = typename Traits::args;
    using Traced = decltype((std::declval<const Args &>().*Tracer)());
    if (!dispatch_detail::TraceFormatFits<Traced>(traceFmt))
        dispatch_detail::TraceFormatMismatch();
    return {{name, traceFmt, clearDiag, Traits::kind, &Traits::Thunk,
             &dispatch_detail::TraceArgs<Args, Tracer>}};
}

// ---------------------------------------------------------------------------
// The dispatcher.

// Runs one call (see the file comment).  `handle` is ignored for calls
// without a handle.
SQLRETURN CallODBC(const CallDescriptor &d, SQLHANDLE handle, void *args);

template <class Args>
inline SQLRETURN CallODBC(const TypedCall<Args> &call, SQLHANDLE handle, Args &args)
{
    return CallODBC(call.d, handle, &args);
}

template <class Args>
inline SQLRETURN CallODBC(const TypedCall<Args> &call, Args &args)
{
    return CallODBC(call.d, nullptr, &args);
}

// SQLGetData, which an application that reads its rows this way calls once
// a column of every row: the steps of CallODBC for a statement, made for
// this one call.  A call with the trace on, on a connection whose call lock
// is in use, beside another running call of the connection or after a
// cancel that found no request to stop takes CallODBC itself with `call`.
SQLRETURN CallGetData(const TypedCall<GetDataArgs> &call, SQLHANDLE handle, GetDataArgs &args);

// The steps of CallODBC for a statement call that empties the handle's
// diagnostics (the calls an application makes around every execute), as
// CallGetData takes them; every case but the plain one, and a descriptor of
// another kind, takes CallODBC itself.
SQLRETURN CallStatement(const CallDescriptor &d, SQLHANDLE handle, void *args);

template <class Args>
inline SQLRETURN CallStatement(const TypedCall<Args> &call, SQLHANDLE handle, Args &args)
{
    return CallStatement(call.d, handle, &args);
}

// Decides once per process, at the first connection attempt, whether calls
// need the process-wide call lock: not when the database layer's type word
// declares it re-entrant (bit 0x2).
void CallLockLatch(const OpTableRef &ref);
// Whether calls currently take the process-wide call lock.
bool CallLockInUse();

// SQLCancel, which is not dispatched: it takes only the global lock, so it
// can run while a call of the statement is in progress on another thread.
// For the statement whose call is running it asks the database layer to
// cancel (SQL_SUCCESS, or SQL_ERROR with the layer's code); an idle
// statement is closed as SQL_CLOSE would (SQL_SUCCESS_WITH_INFO, 01S05),
// unless another call of its connection is running, which gives SQL_ERROR
// with S1010 instead of closing beside that call.
SQLRETURN CancelStatement(SQLHSTMT handle);

// The name of a return code in the exit trace line ("SUCCESS", "ERROR", ...).
const char *ReturnCodeName(SQLRETURN rc);

// Sets `code` as the internal error code of the live object of `kind` named
// by `handle`; nothing when the handle names none.  Used by the wide entry
// points after a call, when their conversion cut the text.
void SetErrorOnHandle(HandleKind kind, SQLHANDLE handle, uint32_t code);
// Whether `handle` names a live object of `kind` at the moment of the call.
bool HandleIsLive(HandleKind kind, SQLHANDLE handle);

// Holds the connection `handle` names for the calling thread: from now on
// the calls of other threads on it, its statements and its descriptors are
// refused (S1010, as beside a running call), and the hold returns once a
// call of another thread that is running has ended.  For a close that must
// not run beside another thread's call, nor let one start after it.  False
// when the handle names no connection.  The hold ends with the connection,
// or with ConnLetGo.
bool ConnHold(SQLHDBC handle);
void ConnLetGo(SQLHDBC handle);
