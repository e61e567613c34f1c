// OLE Transactions as a resource manager sees it: the COM-style interfaces
// of the transaction coordinator that the driver calls, and the ones it
// implements for the coordinator to call back.
//
// Every interface is an abstract class of pure virtual functions with no
// destructor in the table, so that its function table has the layout of a
// COM interface: QueryInterface, AddRef and Release first, then the
// interface's own operations in the order declared.  Objects are reference
// counted; QueryInterface and every "out" interface pointer hand the caller
// one reference, which it gives back with Release.
//
// The coordinator itself is found at run time by the name
// kDtcGetTransactionManagerName (a function of type DtcGetTransactionManagerFn)
// in the process's global symbol scope.
#pragma once

#include <cstdint>
#include <cstring>

struct XID;  // X/Open transaction identifier (xa.h layout)

namespace oletx {

using HRESULT = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;


inline constexpr HRESULT Hr(uint32_t v) { return static_cast<HRESULT>(v); }
inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = Hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = Hr(0x80004002);
inline constexpr HRESULT E_FAIL = Hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = Hr(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = Hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = Hr(0x80070057);
inline constexpr HRESULT XACT_S_READONLY = Hr(0x0004D002);
inline constexpr HRESULT XACT_E_ABORTED = Hr(0x8004D019);
inline constexpr HRESULT XACT_E_NOTRANSACTION = Hr(0x8004D00E);
inline constexpr HRESULT XACT_E_TMNOTAVAILABLE = Hr(0x8004D01B);
inline constexpr HRESULT XACT_E_CONNECTION_DOWN = Hr(0x8004D01C);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
inline bool operator==(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The unit of work of a transaction, and a reason given for an abort.
struct BOID {
    uint8_t rgb[16];
};
using XACTUOW = BOID;

struct XACTTRANSINFO {
    XACTUOW uow;
    int32_t isoLevel;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITransactionResourceAsync = {
    0x69E971F0, 0x23CE, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
inline constexpr IID IID_IDtcToXaHelperSinglePipe = {
    0x47ED4971, 0x53B3, 0x11D1, {0xBB, 0xB9, 0x00, 0xC0, 0x4F, 0xD6, 0x58, 0xF6}};
inline constexpr IID IID_ITransaction = {
    0x0FB15084, 0xAF41, 0x11CE, {0xBD, 0x2B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};
inline constexpr IID IID_ITransactionDispenser = {
    0x3A6AD9E1, 0x23B9, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
inline constexpr IID IID_ITransactionEnlistmentAsync = {
    0x0FB15081, 0xAF41, 0x11CE, {0xBD, 0x2B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID &riid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

class ITransaction : public IUnknown {
public:
    virtual HRESULT Commit(int32_t fRetaining, DWORD grfTC, DWORD grfRM) = 0;
    virtual HRESULT Abort(BOID *pboidReason, int32_t fRetaining, int32_t fAsync) = 0;
    virtual HRESULT GetTransactionInfo(XACTTRANSINFO *pinfo) = 0;
};

class ITransactionDispenser : public IUnknown {
public:
    virtual HRESULT GetOptionsObject(IUnknown **ppOptions) = 0;
    virtual HRESULT BeginTransaction(IUnknown *punkOuter, int32_t isoLevel, ULONG isoFlags,
                                     IUnknown *pOptions, ITransaction **ppTransaction) = 0;
};

// Implemented by a resource manager: the coordinator's requests of the two
// phases.  Each request is answered through the enlistment's ...Done call.
class ITransactionResourceAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequest(int32_t fRetaining, DWORD grfRM, int32_t fWantMoniker,
                                   int32_t fSinglePhase) = 0;
    virtual HRESULT CommitRequest(DWORD grfRM, XACTUOW *pNewUOW) = 0;
    virtual HRESULT AbortRequest(BOID *pboidReason, int32_t fRetaining, XACTUOW *pNewUOW) = 0;
    virtual HRESULT TMDown() = 0;
};

// Implemented by the coordinator: the resource manager's answers.
class ITransactionEnlistmentAsync : public IUnknown {
public:
    virtual HRESULT PrepareRequestDone(HRESULT hr, IUnknown *pmk, BOID *pboidReason) = 0;
    virtual HRESULT CommitRequestDone(HRESULT hr) = 0;
    virtual HRESULT AbortRequestDone(HRESULT hr) = 0;
};

// Implemented by the coordinator: maps its transactions onto XA branches of
// an XA resource manager.  XARMCreate names the resource manager by its open
// string and the library that exports its XA switch (GetXaSwitch), through
// which the coordinator opens its own connection for recovery.
class IDtcToXaHelperSinglePipe : public IUnknown {
public:
    virtual HRESULT XARMCreate(char *pszDSN, char *pszClientDll, DWORD *pdwRMCookie) = 0;
    virtual HRESULT ConvertTridToXID(ITransaction *pITransaction, DWORD dwRMCookie, XID *pxid) = 0;
    virtual HRESULT EnlistWithRM(DWORD dwRMCookie, ITransaction *i_pITransaction,
                                 ITransactionResourceAsync *i_pITransRes,
                                 ITransactionEnlistmentAsync **o_ppITransEnslitment) = 0;
    virtual void ReleaseRMCookie(DWORD i_dwRMCookie, int32_t i_fNormal) = 0;
};

// The coordinator's entry point: its transaction manager as interface riid.
using DtcGetTransactionManagerFn = HRESULT (*)(char *pszHost, char *pszTmName, const IID &riid,
                                               DWORD dwReserved1, uint16_t wcbReserved2,
                                               void *pvReserved2, void **ppvObject);
inline constexpr const char *kDtcGetTransactionManagerName = "DtcGetTransactionManager";

}  // namespace oletx
