// Result codes. 0 is success; the high bit marks failure. Mail-specific
// failures live in 0x8055xxxx (see nsMsgErrors of the mail foundation).
#pragma once

#include "nscore.h"

#define NS_ERROR_MODULE_BASE_OFFSET 0x45
#define NS_ERROR_GENERATE_FAILURE(module, code) \
  ((nsresult)(0x80000000u | ((uint32_t)((module) + NS_ERROR_MODULE_BASE_OFFSET) << 16) | (uint32_t)(code)))
#define NS_ERROR_GENERATE_SUCCESS(module, code) \
  ((nsresult)(((uint32_t)((module) + NS_ERROR_MODULE_BASE_OFFSET) << 16) | (uint32_t)(code)))
#define NS_ERROR_GET_CODE(err) ((err) & 0xffffu)
#define NS_ERROR_GET_MODULE(err) ((((err) >> 16) - NS_ERROR_MODULE_BASE_OFFSET) & 0x1fffu)

#define NS_ERROR_MODULE_XPCOM 1
#define NS_ERROR_MODULE_BASE 2
#define NS_ERROR_MODULE_GFX 3
#define NS_ERROR_MODULE_WIDGET 4
#define NS_ERROR_MODULE_CALENDAR 5
#define NS_ERROR_MODULE_NETWORK 6
#define NS_ERROR_MODULE_PLUGINS 7
#define NS_ERROR_MODULE_LAYOUT 8
#define NS_ERROR_MODULE_HTMLPARSER 9
#define NS_ERROR_MODULE_RDF 10
#define NS_ERROR_MODULE_UCONV 11
#define NS_ERROR_MODULE_REG 12
#define NS_ERROR_MODULE_FILES 13
#define NS_ERROR_MODULE_DOM 14
#define NS_ERROR_MODULE_IMGLIB 15
#define NS_ERROR_MODULE_MAILNEWS 16
#define NS_ERROR_MODULE_EDITOR 17
#define NS_ERROR_MODULE_XPCONNECT 18
#define NS_ERROR_MODULE_PROFILE 19
#define NS_ERROR_MODULE_LDAP 20
#define NS_ERROR_MODULE_SECURITY 21
#define NS_ERROR_MODULE_DOM_XPATH 22
#define NS_ERROR_MODULE_URILOADER 23
#define NS_ERROR_MODULE_GENERAL 51

#define NS_OK ((nsresult)0)

// General failures.
#define NS_ERROR_NOT_IMPLEMENTED ((nsresult)0x80004001u)
#define NS_NOINTERFACE ((nsresult)0x80004002u)
#define NS_ERROR_NO_INTERFACE NS_NOINTERFACE
#define NS_ERROR_NULL_POINTER ((nsresult)0x80004003u)
#define NS_ERROR_INVALID_POINTER NS_ERROR_NULL_POINTER
#define NS_ERROR_ABORT ((nsresult)0x80004004u)
#define NS_ERROR_FAILURE ((nsresult)0x80004005u)
#define NS_ERROR_UNEXPECTED ((nsresult)0x8000ffffu)
#define NS_ERROR_OUT_OF_MEMORY ((nsresult)0x8007000eu)
#define NS_ERROR_ILLEGAL_VALUE ((nsresult)0x80070057u)
#define NS_ERROR_INVALID_ARG NS_ERROR_ILLEGAL_VALUE
#define NS_ERROR_NO_AGGREGATION ((nsresult)0x80040110u)
#define NS_ERROR_NOT_AVAILABLE ((nsresult)0x80040111u)
#define NS_ERROR_FACTORY_NOT_REGISTERED ((nsresult)0x80040154u)
#define NS_ERROR_FACTORY_REGISTER_AGAIN ((nsresult)0x80040155u)
#define NS_ERROR_FACTORY_NOT_LOADED ((nsresult)0x800401f8u)
#define NS_ERROR_FACTORY_NO_SIGNATURE_SUPPORT ((nsresult)0x80040160u)
#define NS_ERROR_FACTORY_EXISTS ((nsresult)0x80040156u)
#define NS_ERROR_ALREADY_INITIALIZED ((nsresult)0xc1f30002u)
#define NS_ERROR_NOT_INITIALIZED ((nsresult)0xc1f30001u)
#define NS_ERROR_PROXY_INVALID_IN_PARAMETER ((nsresult)0x80010010u)
#define NS_ERROR_PROXY_INVALID_OUT_PARAMETER ((nsresult)0x80010011u)

// Base module.
#define NS_BASE_STREAM_CLOSED ((nsresult)0x80470002u)
#define NS_BASE_STREAM_OSERROR ((nsresult)0x80470003u)
#define NS_BASE_STREAM_ILLEGAL_ARGS ((nsresult)0x80470004u)
#define NS_BASE_STREAM_NO_CONVERTER ((nsresult)0x80470005u)
#define NS_BASE_STREAM_BAD_CONVERSION ((nsresult)0x80470006u)
#define NS_BASE_STREAM_WOULD_BLOCK ((nsresult)0x80470007u)
#define NS_ERROR_CANNOT_CONVERT_DATA ((nsresult)0x80460001u)
#define NS_ERROR_OBJECT_IS_IMMUTABLE ((nsresult)0x80460002u)
#define NS_ERROR_LOSS_OF_SIGNIFICANT_DATA ((nsresult)0x80460003u)
#define NS_SUCCESS_LOSS_OF_INSIGNIFICANT_DATA ((nsresult)0x00460003u)

// Files.
#define NS_ERROR_FILE_UNRECOGNIZED_PATH ((nsresult)0x80520001u)
#define NS_ERROR_FILE_UNRESOLVABLE_SYMLINK ((nsresult)0x80520002u)
#define NS_ERROR_FILE_EXECUTION_FAILED ((nsresult)0x80520003u)
#define NS_ERROR_FILE_UNKNOWN_TYPE ((nsresult)0x80520004u)
#define NS_ERROR_FILE_DESTINATION_NOT_DIR ((nsresult)0x80520005u)
#define NS_ERROR_FILE_TARGET_DOES_NOT_EXIST ((nsresult)0x80520006u)
#define NS_ERROR_FILE_COPY_OR_MOVE_FAILED ((nsresult)0x80520007u)
#define NS_ERROR_FILE_ALREADY_EXISTS ((nsresult)0x80520008u)
#define NS_ERROR_FILE_INVALID_PATH ((nsresult)0x80520009u)
#define NS_ERROR_FILE_DISK_FULL ((nsresult)0x8052000au)
#define NS_ERROR_FILE_CORRUPTED ((nsresult)0x8052000bu)
#define NS_ERROR_FILE_NOT_DIRECTORY ((nsresult)0x8052000cu)
#define NS_ERROR_FILE_IS_DIRECTORY ((nsresult)0x8052000du)
#define NS_ERROR_FILE_IS_LOCKED ((nsresult)0x8052000eu)
#define NS_ERROR_FILE_TOO_BIG ((nsresult)0x8052000fu)
#define NS_ERROR_FILE_NO_DEVICE_SPACE ((nsresult)0x80520010u)
#define NS_ERROR_FILE_NAME_TOO_LONG ((nsresult)0x80520011u)
#define NS_ERROR_FILE_NOT_FOUND ((nsresult)0x80520012u)
#define NS_ERROR_FILE_READ_ONLY ((nsresult)0x80520013u)
#define NS_ERROR_FILE_DIR_NOT_EMPTY ((nsresult)0x80520014u)
#define NS_ERROR_FILE_ACCESS_DENIED ((nsresult)0x80520015u)
#define NS_SUCCESS_FILE_DIRECTORY_EMPTY ((nsresult)0x00520001u)

// Network.
#define NS_BINDING_SUCCEEDED NS_OK
#define NS_BINDING_FAILED ((nsresult)0x804b0001u)
#define NS_BINDING_ABORTED ((nsresult)0x804b0002u)
#define NS_BINDING_REDIRECTED ((nsresult)0x804b0003u)
#define NS_BINDING_RETARGETED ((nsresult)0x804b0004u)
#define NS_ERROR_MALFORMED_URI ((nsresult)0x804b000au)
#define NS_ERROR_ALREADY_CONNECTED ((nsresult)0x804b000bu)
#define NS_ERROR_NOT_CONNECTED ((nsresult)0x804b000cu)
#define NS_ERROR_CONNECTION_REFUSED ((nsresult)0x804b000du)
#define NS_ERROR_NET_TIMEOUT ((nsresult)0x804b000eu)
#define NS_ERROR_IN_PROGRESS ((nsresult)0x804b000fu)
#define NS_ERROR_OFFLINE ((nsresult)0x804b0010u)
#define NS_ERROR_NO_CONTENT ((nsresult)0x804b0011u)
#define NS_ERROR_UNKNOWN_PROTOCOL ((nsresult)0x804b0012u)
#define NS_ERROR_PORT_ACCESS_NOT_ALLOWED ((nsresult)0x804b0013u)
#define NS_ERROR_NET_RESET ((nsresult)0x804b0014u)
#define NS_ERROR_FTP_LOGIN ((nsresult)0x804b0015u)
#define NS_ERROR_IN_PROGRESS_ALT ((nsresult)0x804b0016u)
#define NS_ERROR_UNKNOWN_HOST ((nsresult)0x804b001eu)
#define NS_ERROR_REDIRECT_LOOP ((nsresult)0x804b001fu)
#define NS_ERROR_ENTITY_CHANGED ((nsresult)0x804b0020u)
#define NS_ERROR_UNKNOWN_PROXY_HOST ((nsresult)0x804b002au)
#define NS_ERROR_UNKNOWN_SOCKET_TYPE ((nsresult)0x804b0033u)
#define NS_ERROR_SOCKET_CREATE_FAILED ((nsresult)0x804b0034u)
#define NS_ERROR_CACHE_KEY_NOT_FOUND ((nsresult)0x804b003du)
#define NS_ERROR_CACHE_WAIT_FOR_VALIDATION ((nsresult)0x804b0040u)
#define NS_ERROR_CACHE_ENTRY_DOOMED ((nsresult)0x804b0041u)
#define NS_ERROR_NET_INTERRUPT ((nsresult)0x804b0047u)
#define NS_ERROR_PROXY_CONNECTION_REFUSED ((nsresult)0x804b0048u)
#define NS_ERROR_DOCUMENT_NOT_CACHED ((nsresult)0x804b0046u)
#define NS_NET_STATUS_RESOLVING_HOST ((nsresult)0x804b0003u)
#define NS_NET_STATUS_CONNECTED_TO ((nsresult)0x804b0004u)
#define NS_NET_STATUS_SENDING_TO ((nsresult)0x804b0005u)
#define NS_NET_STATUS_RECEIVING_FROM ((nsresult)0x804b0006u)
#define NS_NET_STATUS_CONNECTING_TO ((nsresult)0x804b0007u)
#define NS_NET_STATUS_WAITING_FOR ((nsresult)0x804b000au)
#define NS_SUCCESS_AUTH_FINISHED ((nsresult)0x004b0028u)

// Charset conversion.
#define NS_ERROR_UCONV_NOCONV ((nsresult)0x80500001u)
#define NS_ERROR_ILLEGAL_INPUT ((nsresult)0x8050000eu)
#define NS_OK_UDEC_MOREINPUT ((nsresult)0x0050000cu)
#define NS_OK_UDEC_MOREOUTPUT ((nsresult)0x0050000du)
#define NS_OK_UENC_MOREOUTPUT ((nsresult)0x00500022u)
#define NS_ERROR_UENC_NOMAPPING ((nsresult)0x00500023u)
#define NS_OK_UDEC_NOBOMFOUND ((nsresult)0x0050000eu)
#define NS_OK_HAD_REPLACEMENTS ((nsresult)0x00500003u)

// RDF.
#define NS_RDF_CURSOR_EMPTY ((nsresult)0x004f0001u)
#define NS_RDF_NO_VALUE ((nsresult)0x004f0002u)
#define NS_RDF_ASSERTION_ACCEPTED NS_OK
#define NS_RDF_ASSERTION_REJECTED ((nsresult)0x004f0003u)
#define NS_RDF_STOP_VISIT ((nsresult)0x004f0004u)

// URI loader.
#define NS_ERROR_WONT_HANDLE_CONTENT ((nsresult)0x805d0001u)

// Success codes.
#define NS_SUCCESS_I_DID_SOMETHING ((nsresult)0x00000001u)
#define NS_COMFALSE ((nsresult)0x00000001u)

// A short name for a result, for logs and messages ("NS_ERROR_FAILURE" or "0x80550006").
const char* NS_ErrorName(nsresult aRv);
