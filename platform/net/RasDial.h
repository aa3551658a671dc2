// Remote Access Service dial-up calls: RasDial with its notifier, hang-up,
// call status, statistics and the PPP IP projection.
//
// On Linux: a call runs through a backend (RasBackend). The default backend
// runs pppd (PppdBackend.h); tests and the simulated modem install the
// simulated one (SimulatedRasBackend), which they script. The layer itself
// keeps the connection handles: RasDialW reads the phone-book entry (Ras.h),
// hands the backend the entry's device and number with the dial parameters,
// and calls the notifier (the RasDialFunc1 form only) on the backend's thread
// with each state the backend reports.
//
// Hang-up: RasHangUpW ends the call and waits for a notifier call in
// progress on another thread; once it returns, that handle's notifier is
// never called again (a hang-up from inside the notifier returns at once).
// The handle stays valid for RasGetConnectStatusW, which then answers
// RASCS_Disconnected, until the next RasHangUpW of it or the process ends;
// an unknown handle answers ERROR_INVALID_HANDLE (6).
//
// Error codes are RAS's: 600-800 for dial failures (ERROR_PORT_NOT_AVAILABLE
// 633, ERROR_NO_ANSWER 678, ERROR_PORT_DISCONNECTED 619,
// ERROR_AUTHENTICATION_FAILURE 691, ERROR_NO_CARRIER 679). Where it differs
// from Windows: the codes of a machine not set up for dial-up (623, 649, 711,
// 720, see PppdBackend.h) mean what RasGetErrorStringW says of them here,
// which tells the user what to do on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/WinTypes.h"
#include "platform/net/Ras.h"

struct RasConnectionTag;
using HRASCONN = RasConnectionTag*;
using RASCONNSTATE = DWORD;

#define RASCS_OpenPort 0u
#define RASCS_PortOpened 1u
#define RASCS_ConnectDevice 2u
#define RASCS_DeviceConnected 3u
#define RASCS_Authenticate 6u
#define RASCS_Authenticated 14u
#define RASCS_Connected 0x2000u
#define RASCS_Disconnected 0x2001u

#define ERROR_INVALID_PORT_HANDLE 601L
#define ERROR_PORT_DISCONNECTED 619L
#define ERROR_CANNOT_FIND_PHONEBOOK_ENTRY 623L
#define ERROR_PORT_NOT_AVAILABLE 633L
#define ERROR_NO_DIALIN_PERMISSION 649L
#define ERROR_NO_ANSWER 678L
#define ERROR_NO_CARRIER 679L
#define ERROR_AUTHENTICATION_FAILURE 691L
#define ERROR_RASMAN_CANNOT_INITIALIZE 711L
#define ERROR_PPP_TIMEOUT 718L
#define ERROR_PPP_NO_PROTOCOLS_CONFIGURED 720L

#define RASP_PppIp 0x8021u
#define WM_RASDIALEVENT 0xCCCDu

// The dial parameters: 2096 bytes, every text at most 256 characters.
struct RASDIALPARAMSW {
  DWORD dwSize;
  WCHAR szEntryName[RAS_MaxEntryName + 1];
  WCHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
  WCHAR szCallbackNumber[RAS_MaxPhoneNumber + 1];
  WCHAR szUserName[257];
  WCHAR szPassword[257];
  WCHAR szDomain[16];
  BYTE reserved[2];
};
static_assert(sizeof(RASDIALPARAMSW) == 2096);

struct RASCONNSTATUSW {
  DWORD dwSize;  // 564
  RASCONNSTATE rasconnstate;
  DWORD dwError;
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
  WCHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
};
static_assert(sizeof(RASCONNSTATUSW) == 564);

struct RAS_STATS {
  DWORD dwSize;  // 60
  DWORD dwBytesXmited;
  DWORD dwBytesRcved;
  DWORD dwFramesXmited;
  DWORD dwFramesRcved;
  DWORD dwCrcErr;
  DWORD dwTimeoutErr;
  DWORD dwAlignmentErr;
  DWORD dwHardwareOverrunErr;
  DWORD dwFramingErr;
  DWORD dwBufferOverrunErr;
  DWORD dwCompressionRatioIn;
  DWORD dwCompressionRatioOut;
  DWORD dwBps;
  DWORD dwConnectDuration;  // milliseconds
};
static_assert(sizeof(RAS_STATS) == 60);

struct RASPPPIPW {
  DWORD dwSize;  // 80
  DWORD dwError;
  WCHAR szIpAddress[16];
  WCHAR szServerIpAddress[16];
  DWORD dwOptions;
  DWORD dwServerOptions;
};
static_assert(sizeof(RASPPPIPW) == 80);

// hrasconn, unMsg (WM_RASDIALEVENT), state, error, extended error.
using RasDialFunc1 = void (*)(HRASCONN, UINT, RASCONNSTATE, DWORD, DWORD);

// Validates an entry name for phoneBook: ERROR_ALREADY_EXISTS (183) when the
// entry is there, 0 when the name is free, ERROR_INVALID_NAME for an empty
// name or one with "[", "]" or a line end.
DWORD RasValidateEntryNameW(LPCWSTR phoneBook, LPCWSTR entryName);

// Dials the entry params->szEntryName of phoneBook (null: the default) with
// the credentials of params. notifierType must be 1 and notifier a
// RasDialFunc1; without a notifier the call is refused (ERROR_INVALID_PARAMETER:
// synchronous dialling is not carried). *connection is set to the new handle
// also when the start fails afterwards (hang it up), as Windows does.
DWORD RasDialW(LPVOID extensions, LPCWSTR phoneBook, RASDIALPARAMSW* params, DWORD notifierType, LPVOID notifier,
               HRASCONN* connection);
DWORD RasHangUpW(HRASCONN connection);
DWORD RasGetConnectStatusW(HRASCONN connection, RASCONNSTATUSW* status);
DWORD RasGetConnectionStatistics(HRASCONN connection, RAS_STATS* statistics);
// RASP_PppIp only; *size at least 80.
DWORD RasGetProjectionInfoW(HRASCONN connection, DWORD projection, LPVOID info, LPDWORD size);
// The text of a RAS error (600-800) this layer reports, terminated, into
// buffer of size characters: 0, ERROR_INVALID_PARAMETER for a code it has no
// text for or a null buffer, ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD RasGetErrorStringW(UINT code, LPWSTR buffer, DWORD size);

namespace platform::net {

// What a backend gets to dial.
struct DialRequest {
  std::u16string entryName;
  std::u16string deviceName;   // the entry's device (the modem's name or a port)
  std::u16string phoneNumber;  // the entry's number
  std::u16string userName;
  std::u16string password;
};

// One call's progress, reported by the backend on a thread of its own.
using DialProgress = std::function<void(RASCONNSTATE state, DWORD error)>;

class RasCall {
 public:
  virtual ~RasCall() = default;
  // Ends the call and returns once its process or script has ended; no
  // progress is reported after it returns.
  virtual DWORD HangUp() = 0;
  // RASCS_Connected while up, RASCS_Disconnected once ended (with the error
  // that ended it, 0 after a hang-up), else the dial state.
  virtual RASCONNSTATE State(DWORD* error) = 0;
  // 32-bit counters as the link reports them.
  virtual DWORD Statistics(DWORD* sent, DWORD* received, DWORD* durationMs) = 0;
  // The local IPv4 address of the link ("a.b.c.d"); empty before it is up.
  virtual std::string ClientAddress() = 0;
};

class RasBackend {
 public:
  virtual ~RasBackend() = default;
  // Starts a call; progress goes to `progress` until the call is hung up.
  // Returns 0 and the call, or a RAS error and nothing.
  virtual DWORD Dial(const DialRequest& request, DialProgress progress, std::unique_ptr<RasCall>& call) = 0;
};

// Where a backend tells why a call ended (the dial-up program's exit and its
// last words) for the program's log; unset, the lines are dropped. Called on
// the backend's threads. The lines never hold a secret.
using LinkLog = std::function<void(const std::u16string& line)>;
void SetLinkLog(LinkLog log);
void WriteLinkLog(const std::u16string& line);

// The backend RasDialW uses (null: the pppd backend). Calls already dialled
// keep theirs.
void SetRasBackend(std::shared_ptr<RasBackend> backend);
std::shared_ptr<RasBackend> CurrentRasBackend();

// The simulated backend: every call follows a script the test sets before
// dialling, on a thread of the backend, on the platform clock.
class SimulatedRasBackend : public RasBackend {
 public:
  struct Script {
    DWORD dialError = 0;            // refused at once by Dial
    DWORD failError = 0;            // reported after the dial states, instead of connecting
    unsigned connectDelayMs = 100;  // from dial to the report (connected or failed)
    std::string address = "10.64.64.64";
    DWORD sent = 0;
    DWORD received = 0;
  };

  SimulatedRasBackend();
  ~SimulatedRasBackend() override;

  void SetScript(const Script& script);
  // Changes the counters of the call in progress.
  void SetCounters(DWORD sent, DWORD received);
  // The network ends the call in progress with error.
  void DropCall(DWORD error);
  // What the last Dial got.
  DialRequest LastRequest();
  int Dials();
  // Calls whose progress can still be reported.
  int LiveCalls();
  // Calls dialled and not hung up yet (a call that ended by itself counts
  // until it is hung up).
  int OpenCalls();

  DWORD Dial(const DialRequest& request, DialProgress progress, std::unique_ptr<RasCall>& call) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::net
