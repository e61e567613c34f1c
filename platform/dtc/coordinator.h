// The transaction coordinator stand-in, as tests and demonstration programs
// drive it.
//
// The library plays the part of the OLE Transactions coordinator: its
// transaction manager is reached through DtcGetTransactionManager (oletx.h)
// and offers ITransactionDispenser and IDtcToXaHelperSinglePipe; its
// transactions commit in two phases over every resource enlisted in them.
// Besides the interfaces, a program can drive the two phases of a
// transaction one by one on threads of its choice, and read the journal of
// what the coordinator was asked and told.
#pragma once

#include "dtc/oletx.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vnxdtc {

// A new transaction (one reference for the caller; Release it).
oletx::ITransaction *BeginTransaction();

// The phases of a transaction, each on the calling thread.
// PrepareRequest to every enlisted resource: S_OK when every one answered
// S_OK or XACT_S_READONLY, else the first failure it answered.
oletx::HRESULT Prepare(oletx::ITransaction *txn);
// CommitRequest to every resource that prepared and has not committed yet:
// S_OK when every one committed, else the first failure.  A resource that
// committed is let go; one that failed stays for another commit or abort.
oletx::HRESULT CommitPrepared(oletx::ITransaction *txn);
// AbortRequest to every resource still held; each is let go.
oletx::HRESULT AbortAll(oletx::ITransaction *txn);
// The coordinator goes down: TMDown to every resource still held, and each
// is let go.
void GoDown(oletx::ITransaction *txn);
// Resources the transaction still holds.
size_t Enlisted(oletx::ITransaction *txn);

// One resource manager created through XARMCreate.
struct ResourceManager {
    std::string openString;  // as the resource manager gave it
    std::string library;     // the library that exports its XA switch
    oletx::DWORD cookie = 0;
    bool released = false;
};
std::vector<ResourceManager> ResourceManagers();

// The journal: one line per call the coordinator received ("XARMCreate
// cookie=1", "ConvertTridToXID cookie=1", "EnlistWithRM cookie=1",
// "PrepareRequestDone 0x00000000", "CommitRequestDone 0x80004005",
// "AbortRequestDone ...", "ReleaseRMCookie cookie=1 normal=1").
std::vector<std::string> Journal();
// Lines of the journal that begin with `prefix`.
size_t JournalCount(std::string_view prefix);
// Empties the journal and forgets the resource managers.
void ResetJournal();

}  // namespace vnxdtc
