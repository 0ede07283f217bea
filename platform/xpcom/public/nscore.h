// Basic types and calling conventions shared by every component.
#pragma once

// UTF-16 code units are char16_t so u"" literals work; NSPR must not
// define its own PRUnichar.
#ifndef __PRUNICHAR__
#define __PRUNICHAR__
#endif
typedef char16_t PRUnichar;
#include <prtypes.h>
#include <cstddef>
#include <cstdint>

typedef uint32_t nsrefcnt;
typedef uint32_t nsresult;

#define NS_IMETHOD virtual nsresult
#define NS_IMETHOD_(type) virtual type
#define NS_IMETHODIMP nsresult
#define NS_IMETHODIMP_(type) type
#define NS_METHOD nsresult
#define NS_METHOD_(type) type
#define NS_SCRIPTABLE
#define NS_COM
#define NS_OUTPARAM
#define NS_INPARAM

#define NS_SUCCEEDED(_nsresult) (!((_nsresult) & 0x80000000u))
#define NS_FAILED(_nsresult) (((_nsresult) & 0x80000000u) != 0)

#define NS_ENSURE_TRUE(x, ret) \
  do {                         \
    if (!(x)) return ret;      \
  } while (0)
#define NS_ENSURE_FALSE(x, ret) NS_ENSURE_TRUE(!(x), ret)
#define NS_ENSURE_SUCCESS(res, ret)  \
  do {                               \
    nsresult __rv = (res);           \
    if (NS_FAILED(__rv)) return ret; \
  } while (0)
#define NS_ENSURE_ARG_POINTER(arg) NS_ENSURE_TRUE(arg, NS_ERROR_NULL_POINTER)
#define NS_ENSURE_ARG(arg) NS_ENSURE_TRUE(arg, NS_ERROR_INVALID_ARG)
#define NS_ENSURE_STATE(state) NS_ENSURE_TRUE(state, NS_ERROR_UNEXPECTED)

// Invariants: checked in the sanitizer and fuzz builds (TW_ASSERTIONS),
// compiled out of release builds. A failure prints and aborts.
#ifdef TW_ASSERTIONS
[[noreturn]] void TW_AssertFailed(const char* aExpr, const char* aMsg, const char* aFile, int aLine);
#define TW_ASSERT(expr, msg) ((expr) ? (void)0 : TW_AssertFailed(#expr, msg, __FILE__, __LINE__))
#else
#define TW_ASSERT(expr, msg) ((void)sizeof(!(expr)))
#endif

#define NS_ASSERTION(expr, str) ((void)0)
#define NS_ABORT_IF_FALSE(expr, str) ((void)0)
#define NS_WARNING(str) ((void)0)
#define NS_PRECONDITION(expr, str) ((void)0)
#define NS_POSTCONDITION(expr, str) ((void)0)
#define NS_NOTREACHED(str) ((void)0)

#ifndef PR_TRUE
#define PR_TRUE 1
#define PR_FALSE 0
#endif
