// Registers this part's components with the component manager.
#include "nsBinHexDecoder.h"
#include "nsBufferedStreams.h"
#include "nsFileStreams.h"
#include "nsIPipe.h"
#include "nsInputStreamPump.h"
#include "nsModule.h"
#include "nsPipe.h"
#include "nsPlatformModules.h"
#include "nsStreamConverterService.h"
#include "nsStreamListeners.h"
#include "nsStreamTransportService.h"
#include "nsStringInputStream.h"

// Each macro line defines a static function named after the class plus "Constructor", which
// creates an instance and queries it for the requested interface; the table below points to these
// functions. The plain form needs a class that can be built without arguments, so these objects
// are set up afterwards through their own Init methods. nsSyncStreamListener uses the _INIT form,
// which also calls its Init and fails the creation if Init fails. To add a component, include its
// header, add a line here and add a row to the table with its class ID, contract ID and
// constructor.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsFileInputStream)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsFileOutputStream)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSafeFileOutputStream)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsBufferedInputStream)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsBufferedOutputStream)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStringInputStream)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsPipe)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsInputStreamPump)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStreamTransportService)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsSyncStreamListener, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStreamListenerTee)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStreamLoader)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsStreamConverterService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsBinHexDecoder)

static const nsModuleComponentInfo kIOComponents[] = {
    {"File Input Stream", {0x40dd2841, 0x31f1, 0x4dcf, {0xbf, 0x17, 0xa9, 0xf9, 0x2f, 0x8c, 0x37, 0xb3}}, NS_LOCALFILEINPUTSTREAM_CONTRACTID, nsFileInputStreamConstructor, nullptr, nullptr},
    {"File Output Stream", {0xb479b64b, 0xceff, 0x4ebd, {0x98, 0x12, 0x34, 0xf3, 0x3d, 0x8e, 0xee, 0xec}}, NS_LOCALFILEOUTPUTSTREAM_CONTRACTID, nsFileOutputStreamConstructor, nullptr,
     nullptr},
    {"Safe File Output Stream", {0xca541a61, 0x96fe, 0x4afa, {0xae, 0xa6, 0x17, 0x6c, 0x66, 0x4a, 0x2e, 0xf9}}, NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID, nsSafeFileOutputStreamConstructor,
     nullptr, nullptr},
    {"Buffered Input Stream", {0x57e3e154, 0x93b3, 0x4d6e, {0x83, 0x7e, 0x6c, 0x7b, 0x23, 0x5f, 0xc5, 0x16}}, NS_BUFFEREDINPUTSTREAM_CONTRACTID, nsBufferedInputStreamConstructor, nullptr,
     nullptr},
    {"Buffered Output Stream", {0xd0b42c9d, 0xaceb, 0x4579, {0x88, 0x92, 0xdf, 0x05, 0xa7, 0xf3, 0xdc, 0xe3}}, NS_BUFFEREDOUTPUTSTREAM_CONTRACTID, nsBufferedOutputStreamConstructor, nullptr,
     nullptr},
    {"String Input Stream", {0x5e9e1bd0, 0x3912, 0x4665, {0x99, 0x25, 0x35, 0xc8, 0xcf, 0x9c, 0x7c, 0x92}}, NS_STRINGINPUTSTREAM_CONTRACTID, nsStringInputStreamConstructor, nullptr, nullptr},
    {"Pipe", {0xe8e4cb3e, 0x227d, 0x417d, {0xa8, 0x0b, 0xaa, 0x0d, 0xb1, 0x3d, 0x1c, 0x48}}, NS_PIPE_CONTRACTID, nsPipeConstructor, nullptr, nullptr},
    {"Input Stream Pump", {0x4fa4de4b, 0x3943, 0x492a, {0x9f, 0x60, 0x5c, 0x48, 0x20, 0xba, 0xd7, 0xee}}, NS_INPUTSTREAMPUMP_CONTRACTID, nsInputStreamPumpConstructor, nullptr, nullptr},
    {"Stream Transport Service", {0xcbcf5f7b, 0x376e, 0x4aab, {0x8a, 0x1a, 0x90, 0xde, 0x32, 0x97, 0x50, 0x6f}}, NS_STREAMTRANSPORTSERVICE_CONTRACTID, nsStreamTransportServiceConstructor,
     nullptr, nullptr},
    {"Sync Stream Listener", {0xe0ca4118, 0xfce7, 0x4ea8, {0xb6, 0x94, 0xc6, 0x10, 0x8b, 0x55, 0xac, 0xb8}}, NS_SYNCSTREAMLISTENER_CONTRACTID, nsSyncStreamListenerConstructor, nullptr,
     nullptr},
    {"Stream Listener Tee", {0x0fdd1645, 0x9e7c, 0x43ab, {0x98, 0x48, 0x34, 0xfe, 0xca, 0x48, 0x65, 0x88}}, NS_STREAMLISTENERTEE_CONTRACTID, nsStreamListenerTeeConstructor, nullptr, nullptr},
    {"Stream Loader", {0x09f3a749, 0xeeee, 0x40d9, {0x88, 0xd5, 0x9e, 0xe8, 0xcc, 0x9a, 0x9a, 0xd3}}, NS_STREAMLOADER_CONTRACTID, nsStreamLoaderConstructor, nullptr, nullptr},
    {"Stream Converter Service", {0x892ffeb0, 0x3f80, 0x11d3, {0xa1, 0x6c, 0x00, 0x50, 0x04, 0x1c, 0xaf, 0x44}},
     NS_STREAMCONVERTERSERVICE_CONTRACTID, nsStreamConverterServiceConstructor, nullptr, nullptr},
    {"BinHex Decoder", {0x5d7a43c2, 0x0e1b, 0x4f86, {0x9b, 0x3d, 0x62, 0x18, 0xa4, 0x7c, 0xe0, 0x51}},
     NS_BINHEXDECODER_CONTRACTID, nsBinHexDecoderConstructor, nullptr, nullptr},
};

// Hands the whole table to the component manager in one call and passes its result on. Callers can
// then create these classes by class ID or contract ID without including their headers, so
// changing either ID in a row breaks whoever looks the component up by it.
nsresult NS_RegisterIOModules() {
  // Both this record and the table it points to are static, so the pointers stay valid after the
  // function returns. The count is computed from the array, so a new row is picked up without a
  // second edit. The record is built once, and a repeated call would pass the same object.
  static const nsModuleInfo kModule = {"io", kIOComponents, NS_MODULE_COUNT(kIOComponents), nullptr};
  return NS_RegisterStaticModule(kModule);
}
