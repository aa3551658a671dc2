// The Mobile Broadband interface manager: the list of mobile broadband
// interfaces with their ready states, and its events through connection
// points.
//
// On Linux: no system service lists mobile broadband interfaces, so the
// manager is a simulation whose list a test or the simulated modem fills
// (platform::devices::mbn below); by default the list is empty, and
// GetInterfaces then fails with HRESULT_FROM_WIN32(ERROR_NOT_FOUND) as
// Windows does when no interface exists. Events are raised on a thread of
// their own, as Windows raises them on threads of the multithreaded
// apartment, to every sink advised on any manager of the process.
//
// The COM surface carries only what the programs call: IUnknown, the
// manager's GetInterfaces, an interface's ID and ready state, the connection
// point container and Advise/Unadvise, and the two event interfaces. The
// manager is made by CreateMbnInterfaceManager (CoCreateInstance of
// platform/system knows only its own classes). SAFEARRAY and BSTR carry what
// the manager hands out: a one-dimensional array of IUnknown pointers and
// length-prefixed wide strings.
#pragma once

#include <string>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"
#include "platform/system/Com.h"

// --- BSTR and SAFEARRAY ------------------------------------------------------

using BSTR = WCHAR*;
// A copy of the text (null for null), freed with SysFreeString.
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
// Length in characters (0 for null).
UINT SysStringLen(BSTR text);

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
#define FADF_UNKNOWN 0x0200
#define DISP_E_BADINDEX static_cast<HRESULT>(0x8002000Bu)

// Bounds of dimension `dim` (1 only; else DISP_E_BADINDEX). An empty array has
// upper bound lower - 1. E_INVALIDARG for a null array or out pointer.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// Copies element *index into *out: an IUnknown pointer, AddRef'ed for the
// caller. DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* out);
// Releases every element and frees the array (S_OK also for null).
HRESULT SafeArrayDestroy(SAFEARRAY* array);

// --- Interfaces ---------------------------------------------------------------

enum MBN_READY_STATE {
  MBN_READY_STATE_OFF = 0,
  MBN_READY_STATE_INITIALIZED = 1,
  MBN_READY_STATE_SIM_NOT_INSERTED = 2,
  MBN_READY_STATE_BAD_SIM = 3,
  MBN_READY_STATE_FAILURE = 4,
  MBN_READY_STATE_NOT_ACTIVATED = 5,
  MBN_READY_STATE_DEVICE_LOCKED = 6,
  MBN_READY_STATE_DEVICE_BLOCKED = 7,
};

inline constexpr CLSID CLSID_MbnInterfaceManager = {
    0xBDFEE05B, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}};
inline constexpr IID IID_IMbnInterfaceManager = {
    0xDCBBBAB6, 0x201B, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnInterfaceManagerEvents = {
    0xDCBBBAB6, 0x201C, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnInterface = {0xDCBBBAB6, 0x2001, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnInterfaceEvents = {
    0xDCBBBAB6, 0x2002, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200u)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202u)

struct IMbnInterface : IUnknown {
  // The interface's ID (the adapter's NetCfgInstanceId, "{...}"), a BSTR the
  // caller frees.
  virtual HRESULT get_InterfaceID(BSTR* id) = 0;
  virtual HRESULT GetReadyState(MBN_READY_STATE* state) = 0;

 protected:
  ~IMbnInterface() = default;
};

struct IMbnInterfaceManager : IUnknown {
  // A new array of the present interfaces (IMbnInterface as IUnknown
  // elements), freed with SafeArrayDestroy.
  virtual HRESULT GetInterfaces(SAFEARRAY** interfaces) = 0;

 protected:
  ~IMbnInterfaceManager() = default;
};

struct IMbnInterfaceManagerEvents : IUnknown {
  virtual HRESULT OnInterfaceArrival(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnInterfaceRemoval(IMbnInterface* oldInterface) = 0;

 protected:
  ~IMbnInterfaceManagerEvents() = default;
};

// The simulation raises only OnReadyStateChange; the others are declared
// because a sink implements the whole interface.
struct IMbnInterfaceEvents : IUnknown {
  virtual HRESULT OnInterfaceCapabilityAvailable(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnSubscriberInformationChange(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnReadyStateChange(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnEmergencyModeChange(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnHomeProviderAvailable(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnPreferredProvidersChange(IMbnInterface* newInterface) = 0;
  virtual HRESULT OnSetPreferredProvidersComplete(IMbnInterface* newInterface, ULONG requestId, HRESULT status) = 0;
  virtual HRESULT OnScanNetworkComplete(IMbnInterface* newInterface, ULONG requestId, HRESULT status) = 0;

 protected:
  ~IMbnInterfaceEvents() = default;
};

struct IConnectionPoint : IUnknown {
  // Advise asks the sink for the point's interface (QueryInterface) and keeps
  // that reference until Unadvise: CONNECT_E_CANNOTCONNECT when the sink lacks
  // it. Unadvise with an unknown cookie: CONNECT_E_NOCONNECTION.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  // The point for IID_IMbnInterfaceManagerEvents or IID_IMbnInterfaceEvents;
  // CONNECT_E_NOCONNECTION for another interface.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// Creates a manager (IID_IUnknown, IID_IMbnInterfaceManager or
// IID_IConnectionPointContainer; E_NOINTERFACE otherwise, E_POINTER for a null
// out pointer).
HRESULT CreateMbnInterfaceManager(REFIID iid, void** object);

namespace platform::devices::mbn {

// Adds an interface (its ID is the adapter's NetCfgInstanceId) and raises
// OnInterfaceArrival. An ID already listed only changes the state (and raises
// OnReadyStateChange when it differs).
void AddInterface(const std::u16string& id, MBN_READY_STATE state);
// Removes an interface and raises OnInterfaceRemoval; nothing when unknown.
void RemoveInterface(const std::u16string& id);
// Changes the ready state and raises OnReadyStateChange; nothing when unknown.
void SetReadyState(const std::u16string& id, MBN_READY_STATE state);
// Makes GetInterfaces fail with `result` (S_OK: answer normally).
void SetInterfaceQueryResult(HRESULT result);
// Blocks until every event raised so far has been delivered to the sinks.
void WaitForEvents();
// Back to the default: no interfaces, queries answered normally.
void Reset();

}  // namespace platform::devices::mbn
