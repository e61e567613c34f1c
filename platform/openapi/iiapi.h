/*
 * iiapi.h - the Ingres OpenAPI interface of iilibapi.
 *
 * iilibapi gives the driver's Ingres agent the OpenAPI functions it calls,
 * implemented over a PostgreSQL server through libpq (see the compatibility
 * schema in openapi/sql).  Every request completes before its function returns:
 * the parameter block's gp_completed is set, gp_status and gp_errorHandle are
 * filled (and gp_callback, when given, is called), and IIapi_wait returns at
 * once.  Handles are opaque; a NULL, unknown or wrong-kind handle gives
 * IIAPI_ST_INVALID_HANDLE.
 *
 * Values travel in the forms of the Ingres types: integers and floats in host
 * order, CHA blank-padded, VCH/TXT/VBYTE/NVCH with a 16-bit count in front
 * (bytes, or UCS-2 characters for NVCH), NCHA/NVCH/LNVCH as UCS-2, long values
 * in segments (a 16-bit count, then the data).  DEC, MNY and the date, time and
 * interval types are opaque forms of this library, turned into text by
 * IIapi_convertData.  Lengths are bytes.
 */
#ifndef VNX_OPENAPI_IIAPI_H
#define VNX_OPENAPI_IIAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IIAPI_FUNC __attribute__((visibility("default")))

/* Scalar types */
typedef int16_t II_INT2;
typedef uint16_t II_UINT2;
typedef int32_t II_INT4;
typedef int32_t II_LONG;
typedef uint32_t II_ULONG;
typedef int64_t II_INT8;
typedef int II_BOOL;
typedef char II_CHAR;
typedef void *II_PTR;
typedef void II_VOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Request status, in order of severity */
typedef int IIAPI_STATUS;
#define IIAPI_ST_SUCCESS 0
#define IIAPI_ST_MESSAGE 1
#define IIAPI_ST_WARNING 2
#define IIAPI_ST_NO_DATA 3
#define IIAPI_ST_ERROR 4
#define IIAPI_ST_FAILURE 5
#define IIAPI_ST_NOT_INITIALIZED 6
#define IIAPI_ST_INVALID_HANDLE 7
#define IIAPI_ST_OUT_OF_MEMORY 8

/* Interface versions (in_version) and session levels (co_apiLevel) */
#define IIAPI_VERSION_1 1
#define IIAPI_VERSION_8 8
#define IIAPI_VERSION IIAPI_VERSION_8
#define IIAPI_LEVEL_0 0
#define IIAPI_LEVEL_1 1
#define IIAPI_LEVEL_2 2
#define IIAPI_LEVEL_3 3
#define IIAPI_LEVEL_4 4
#define IIAPI_LEVEL_5 5

/* Connection types (co_type) */
#define IIAPI_CT_SQL 1

/* Environment parameters (IIapi_setEnvParam).  MAX_SEGMENT_LEN: the segment
 * length of long values that connections advise (co_sizeAdvise), an even
 * number of bytes including the 2-byte count, 64 to 32000 (default 8192). */
#define IIAPI_EP_MAX_SEGMENT_LEN 24

/* Connect parameters (IIapi_setConnectParam); values are NUL-terminated text
 * unless said otherwise */
#define IIAPI_CP_DECIMAL_CHAR 16   /* only "." is accepted */
#define IIAPI_CP_APP_ID 27         /* "role" or "role/password": the password is
                                      checked, then the session runs SET ROLE */
#define IIAPI_CP_GROUP_ID 28       /* refused: no equivalent */
#define IIAPI_CP_EFFECTIVE_USER 29 /* accepted when it names the connecting user */
#define IIAPI_CP_DBMS_PASSWORD 36  /* accepted and not used */
/* This library's own: the milliseconds (an II_LONG value) that each command
 * of a request may run, 0 for no limit.  At the limit the server cancels the
 * command and the request fails with SQLSTATE S1T00.  A server that has not
 * answered a while later is asked to cancel it from here, and one that does
 * not answer even then is given up (08S01).  It may also be set on an open
 * connection, for the requests that follow; setting it ends the login's
 * time (co_timeout).  IIapi_disconnect waits for the server's rollback
 * within this time only. */
#define IIAPI_CP_TIMEOUT 1000

/* Query types */
typedef int IIAPI_QUERYTYPE;
#define IIAPI_QT_QUERY 0
#define IIAPI_QT_SELECT_SINGLETON 1
#define IIAPI_QT_EXEC 2
#define IIAPI_QT_OPEN 3
#define IIAPI_QT_EXEC_PROCEDURE 8

/* Data types (ds_dataType) */
typedef II_INT2 IIAPI_DT_ID;
#define IIAPI_DTE_TYPE 3     /* ingresdate */
#define IIAPI_DATE_TYPE 4    /* ANSI date */
#define IIAPI_MNY_TYPE 5
#define IIAPI_TMWO_TYPE 6    /* time without time zone */
#define IIAPI_TMTZ_TYPE 7    /* time with time zone */
#define IIAPI_TIME_TYPE 8    /* time with local time zone */
#define IIAPI_TSWO_TYPE 9    /* timestamp without time zone */
#define IIAPI_DEC_TYPE 10
#define IIAPI_LOGKEY_TYPE 11
#define IIAPI_TABKEY_TYPE 12
#define IIAPI_TSTZ_TYPE 18   /* timestamp with time zone */
#define IIAPI_TS_TYPE 19     /* timestamp with local time zone */
#define IIAPI_CHA_TYPE 20
#define IIAPI_VCH_TYPE 21
#define IIAPI_LVCH_TYPE 22
#define IIAPI_BYTE_TYPE 23
#define IIAPI_VBYTE_TYPE 24
#define IIAPI_LBYTE_TYPE 25
#define IIAPI_NCHA_TYPE 26
#define IIAPI_NVCH_TYPE 27
#define IIAPI_LNVCH_TYPE 28
#define IIAPI_INT_TYPE 30
#define IIAPI_FLT_TYPE 31
#define IIAPI_CHR_TYPE 32
#define IIAPI_INTYM_TYPE 33  /* interval year to month */
#define IIAPI_INTDS_TYPE 34  /* interval day to second */
#define IIAPI_TXT_TYPE 37
#define IIAPI_BOOL_TYPE 38
#define IIAPI_LTXT_TYPE 41
/* This library's own, a destination of IIapi_convertData only: the fields of
 * an ANSI date, time or timestamp without time zone (DATE, TMWO, TIME, TSWO,
 * TS) as an IIAPI_DTPARTS, so that a caller that wants the numbers reads
 * them without going through text.  ds_length at least sizeof(IIAPI_DTPARTS);
 * every other source type, and a value whose text form would not be the
 * plain "yyyy-mm-dd hh:mm:ss.ffffff" one (a year beyond 1..9999, a time of
 * 100 hours or more), is an error (IIAPI_ST_ERROR): other OpenAPI libraries
 * fail the conversion as well, so a caller falls back to the text. */
#define IIAPI_DTPARTS_TYPE 1001
typedef struct {
    II_INT2 dp_year; /* a date's fields, 0 for a time */
    II_UINT2 dp_month;
    II_UINT2 dp_day;
    II_UINT2 dp_hour; /* a time's fields, 0 for a date */
    II_UINT2 dp_minute;
    II_UINT2 dp_second;
    II_ULONG dp_nanosecond; /* the fraction of the second, in billionths */
} IIAPI_DTPARTS;

/* Column types (ds_columnType) */
#define IIAPI_COL_TUPLE 0          /* a result column */
#define IIAPI_COL_PROCBYREFPARM 1  /* procedure parameter, input and output */
#define IIAPI_COL_PROCINPARM 2     /* procedure parameter, input only */
#define IIAPI_COL_SVCPARM 3        /* service parameter: cursor or procedure name, owner */
#define IIAPI_COL_QPARM 4          /* query parameter */

/* IIapi_getQueryInfo: gq_mask bits */
#define IIAPI_GQ_ROW_COUNT 0x0001
#define IIAPI_GQ_CURSOR 0x0002
#define IIAPI_GQ_PROCEDURE_RET 0x0004
/* gq_flags bits */
#define IIAPI_GQF_END_OF_DATA 0x0001
/* the server failed the result after rows of it had come (an error in a row
 * it computed, the time limit, a cancel): no rows follow.  A value that could
 * not be delivered (IIapi_getColumns' error for that row alone) leaves it
 * unset. */
#define IIAPI_GQF_FAIL 0x0002

/* IIapi_getErrorInfo: ge_type */
#define IIAPI_GE_ERROR 1
#define IIAPI_GE_WARNING 2
#define IIAPI_GE_MESSAGE 3
#define IIAPI_SQLSTATE_LEN 5

/* Transaction identifiers (IIapi_registerXID).  An XA branch: the query
 * "set session with xa_xid='<XID text>'" makes the session's next transaction
 * the branch, IIapi_prepareCommit prepares it (PREPARE TRANSACTION), and
 * commit or rollback of its handle ends it.  IIapi_connect with a registered
 * XA XID as co_tranHandle attaches to that branch when the database holds it
 * prepared (and fails otherwise): co_tranHandle then returns its transaction,
 * whose commit or rollback ends it. */
#define IIAPI_TI_IIXID 1
#define IIAPI_TI_XAXID 2
#define IIAPI_XA_XIDDATASIZE 128

typedef void (*IIAPI_CALLBACK)(II_PTR closure, II_PTR parmBlock);

/* Generic part of every asynchronous request's parameter block */
typedef struct {
    IIAPI_CALLBACK gp_callback;
    II_PTR gp_closure;
    II_BOOL gp_completed;
    IIAPI_STATUS gp_status;
    II_PTR gp_errorHandle;
} IIAPI_GENPARM;

typedef struct {
    IIAPI_DT_ID ds_dataType;
    II_BOOL ds_nullable;
    II_UINT2 ds_length;
    II_INT2 ds_precision;
    II_INT2 ds_scale;
    II_INT2 ds_columnType;
    II_CHAR *ds_columnName;
} IIAPI_DESCRIPTOR;

typedef struct {
    II_BOOL dv_null;
    II_UINT2 dv_length;
    II_PTR dv_value;
} IIAPI_DATAVALUE;

typedef struct {
    II_LONG in_timeout;
    II_LONG in_version;
    IIAPI_STATUS in_status;
    II_PTR in_envHandle;
} IIAPI_INITPARM;

typedef struct {
    IIAPI_STATUS tm_status;
} IIAPI_TERMPARM;

typedef struct {
    II_PTR re_envHandle;
    IIAPI_STATUS re_status;
} IIAPI_RELENVPARM;

typedef struct {
    II_PTR se_envHandle;
    II_LONG se_paramID;
    II_PTR se_paramValue;
    IIAPI_STATUS se_status;
} IIAPI_SETENVPRMPARM;

typedef struct {
    IIAPI_GENPARM sc_genParm;
    II_PTR sc_connHandle; /* in: environment, connection or NULL; out: connection */
    II_LONG sc_paramID;
    II_PTR sc_paramValue;
} IIAPI_SETCONPRMPARM;

/* co_target is "[node::]database[/class]"; an empty node or "(local)" uses the
 * libpq defaults (PGHOST, PGPORT), another node names the server host. */
typedef struct {
    IIAPI_GENPARM co_genParm;
    II_CHAR *co_target;
    II_CHAR *co_username;
    II_CHAR *co_password;
    II_LONG co_timeout;    /* milliseconds the login may take, -1 none: the
                              connect, and the requests after it until
                              IIAPI_CP_TIMEOUT is set; at the limit the
                              request fails with SQLSTATE S1T00 */
    II_PTR co_connHandle;  /* in: environment, connection or NULL; out: connection */
    II_PTR co_tranHandle;  /* in: NULL or a registered XID; out: transaction or NULL */
    II_LONG co_type;
    II_LONG co_sizeAdvise; /* out: segment length of long values */
    II_LONG co_apiLevel;   /* out */
} IIAPI_CONNPARM;

typedef struct {
    IIAPI_GENPARM dc_genParm;
    II_PTR dc_connHandle;
} IIAPI_DISCONNPARM;

typedef struct {
    IIAPI_GENPARM ac_genParm;
    II_PTR ac_connHandle;
    II_PTR ac_tranHandle;
} IIAPI_AUTOPARM;

typedef struct {
    IIAPI_GENPARM cm_genParm;
    II_PTR cm_tranHandle;
} IIAPI_COMMITPARM;

typedef struct {
    IIAPI_GENPARM rb_genParm;
    II_PTR rb_tranHandle;
    II_PTR rb_savePointHandle; /* must be NULL */
} IIAPI_ROLLBACKPARM;

typedef struct {
    IIAPI_GENPARM qy_genParm;
    II_PTR qy_connHandle;
    IIAPI_QUERYTYPE qy_queryType;
    II_CHAR *qy_queryText;
    II_BOOL qy_parameters;
    II_PTR qy_tranHandle; /* in: NULL starts a transaction; out: the transaction */
    II_PTR qy_stmtHandle; /* out */
    II_ULONG qy_flags;
} IIAPI_QUERYPARM;

/* A batch (a request of this library's own, which other OpenAPI libraries
   lack: callers look IIapi_batch up at run time and do without it when it is
   not there): statements without results sent to the server together.  The
   first call (ba_stmtHandle NULL) starts the batch and returns its handle;
   later calls add to it.  A statement with parameters takes them through
   IIapi_setDescriptor and IIapi_putParms before the next call.  The first
   IIapi_getQueryInfo runs the batch; each call then reports the next
   statement (its row count, or its error, after which the rest did not
   run), and IIAPI_ST_NO_DATA follows the last. */
typedef struct {
    IIAPI_GENPARM ba_genParm;
    II_PTR ba_connHandle;
    IIAPI_QUERYTYPE ba_queryType; /* IIAPI_QT_QUERY or IIAPI_QT_EXEC */
    II_CHAR *ba_queryText;
    II_BOOL ba_parameters;
    II_PTR ba_tranHandle; /* in: NULL starts a transaction; out: the transaction */
    II_PTR ba_stmtHandle; /* in: NULL for the first statement; out: the batch */
} IIAPI_BATCHPARM;

typedef struct {
    IIAPI_GENPARM gd_genParm;
    II_PTR gd_stmtHandle;
    II_INT2 gd_descriptorCount;     /* out */
    IIAPI_DESCRIPTOR *gd_descriptor; /* out, owned by the statement */
} IIAPI_GETDESCRPARM;

typedef struct {
    IIAPI_GENPARM sd_genParm;
    II_PTR sd_stmtHandle;
    II_INT2 sd_descriptorCount;
    IIAPI_DESCRIPTOR *sd_descriptor;
} IIAPI_SETDESCRPARM;

typedef struct {
    IIAPI_GENPARM pp_genParm;
    II_PTR pp_stmtHandle;
    II_INT2 pp_parmCount;
    IIAPI_DATAVALUE *pp_parmData;
    II_BOOL pp_moreSegments;
} IIAPI_PUTPARMPARM;

typedef struct {
    IIAPI_GENPARM gc_genParm;
    II_PTR gc_stmtHandle;
    II_INT2 gc_rowCount;
    II_INT2 gc_columnCount;
    IIAPI_DATAVALUE *gc_columnData; /* row-major, gc_rowCount x gc_columnCount */
    II_INT2 gc_rowsReturned;        /* out */
    II_BOOL gc_moreSegments;        /* out */
} IIAPI_GETCOLPARM;

typedef struct {
    IIAPI_GENPARM gq_genParm;
    II_PTR gq_stmtHandle;
    II_ULONG gq_flags;
    II_ULONG gq_mask;
    II_LONG gq_rowCount;
    II_BOOL gq_readonly;
    II_LONG gq_procedureReturn;
    II_PTR gq_procedureHandle;
    II_ULONG gq_cursorType;
} IIAPI_GETQINFOPARM;

typedef struct {
    II_PTR ge_errorHandle;
    II_LONG ge_type;
    II_CHAR ge_SQLSTATE[IIAPI_SQLSTATE_LEN + 1];
    II_LONG ge_errorCode;
    II_CHAR *ge_message; /* writable, valid until the next request on its handle */
    II_BOOL ge_serverInfoAvail;
    II_PTR ge_serverInfo;
    IIAPI_STATUS ge_status;
} IIAPI_GETEINFOPARM;

typedef struct {
    IIAPI_GENPARM cl_genParm;
    II_PTR cl_stmtHandle;
} IIAPI_CLOSEPARM;

typedef struct {
    IIAPI_GENPARM cn_genParm;
    II_PTR cn_stmtHandle;
} IIAPI_CANCELPARM;

typedef struct {
    II_LONG wt_timeout;
    IIAPI_STATUS wt_status;
} IIAPI_WAITPARM;

typedef struct {
    IIAPI_DESCRIPTOR cv_srcDesc;
    IIAPI_DATAVALUE cv_srcValue;
    IIAPI_DESCRIPTOR cv_dstDesc;
    IIAPI_DATAVALUE cv_dstValue; /* dv_value: the caller's buffer; dv_length: out */
    IIAPI_STATUS cv_status;
} IIAPI_CONVERTPARM;

/* Transaction identifiers */
typedef struct {
    II_ULONG it_highTran;
    II_ULONG it_lowTran;
} IIAPI_II_TRAN_ID;

typedef struct {
    II_LONG xt_formatID;
    II_LONG xt_gtridLength;
    II_LONG xt_bqualLength;
    II_CHAR xt_data[IIAPI_XA_XIDDATASIZE];
    II_LONG xt_branchSeqnum;
    II_LONG xt_branchFlag;
} IIAPI_XA_TRAN_ID;

typedef struct {
    II_ULONG ti_type;
    union {
        IIAPI_II_TRAN_ID iiXID;
        IIAPI_XA_TRAN_ID xaXID;
    } ti_value;
} IIAPI_TRAN_ID;

typedef struct {
    IIAPI_TRAN_ID rg_tranID;
    II_PTR rg_tranIdHandle; /* out */
    IIAPI_STATUS rg_status;
} IIAPI_REGXIDPARM;

typedef struct {
    II_PTR rl_tranIdHandle;
    IIAPI_STATUS rl_status;
} IIAPI_RELXIDPARM;

typedef struct {
    IIAPI_GENPARM pr_genParm;
    II_PTR pr_tranHandle;
} IIAPI_PREPCMTPARM;

IIAPI_FUNC II_VOID IIapi_initialize(IIAPI_INITPARM *initParm);
IIAPI_FUNC II_VOID IIapi_terminate(IIAPI_TERMPARM *termParm);
IIAPI_FUNC II_VOID IIapi_releaseEnv(IIAPI_RELENVPARM *relEnvParm);
IIAPI_FUNC II_VOID IIapi_setEnvParam(IIAPI_SETENVPRMPARM *setEnvPrmParm);
IIAPI_FUNC II_VOID IIapi_setConnectParam(IIAPI_SETCONPRMPARM *setConPrmParm);
IIAPI_FUNC II_VOID IIapi_connect(IIAPI_CONNPARM *connParm);
IIAPI_FUNC II_VOID IIapi_disconnect(IIAPI_DISCONNPARM *disconnParm);
IIAPI_FUNC II_VOID IIapi_autocommit(IIAPI_AUTOPARM *autoParm);
IIAPI_FUNC II_VOID IIapi_commit(IIAPI_COMMITPARM *commitParm);
IIAPI_FUNC II_VOID IIapi_rollback(IIAPI_ROLLBACKPARM *rollbackParm);
IIAPI_FUNC II_VOID IIapi_query(IIAPI_QUERYPARM *queryParm);
IIAPI_FUNC II_VOID IIapi_batch(IIAPI_BATCHPARM *batchParm);
IIAPI_FUNC II_VOID IIapi_getDescriptor(IIAPI_GETDESCRPARM *getDescrParm);
IIAPI_FUNC II_VOID IIapi_setDescriptor(IIAPI_SETDESCRPARM *setDescrParm);
IIAPI_FUNC II_VOID IIapi_putParms(IIAPI_PUTPARMPARM *putParmParm);
IIAPI_FUNC II_VOID IIapi_getColumns(IIAPI_GETCOLPARM *getColParm);
IIAPI_FUNC II_VOID IIapi_getQueryInfo(IIAPI_GETQINFOPARM *getQInfoParm);
IIAPI_FUNC II_VOID IIapi_getErrorInfo(IIAPI_GETEINFOPARM *getEInfoParm);
IIAPI_FUNC II_VOID IIapi_close(IIAPI_CLOSEPARM *closeParm);
IIAPI_FUNC II_VOID IIapi_cancel(IIAPI_CANCELPARM *cancelParm);
IIAPI_FUNC II_VOID IIapi_wait(IIAPI_WAITPARM *waitParm);
IIAPI_FUNC II_VOID IIapi_convertData(IIAPI_CONVERTPARM *convertParm);
IIAPI_FUNC II_VOID IIapi_registerXID(IIAPI_REGXIDPARM *regXIDParm);
IIAPI_FUNC II_VOID IIapi_releaseXID(IIAPI_RELXIDPARM *relXIDParm);
IIAPI_FUNC II_VOID IIapi_prepareCommit(IIAPI_PREPCMTPARM *prepCmtParm);

#ifdef __cplusplus
}
#endif

#endif /* VNX_OPENAPI_IIAPI_H */
