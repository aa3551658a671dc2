// The modem: the library's one device object. It is the AT command engine
// over the application port (GSM::Modem) plus every state the client reads
// without a command, the copy of the card information, the three data
// connections with the active one, and the command platform.
//
// Threads: the client's thread (C interface and communicator window) runs
// UpdateCardState, Init, Exit, Reset, the start-up and most setters; the
// receiver thread runs the unsolicited handlers and the setters they call;
// the data connections' monitors set the connection state. One device mutex
// guards every cached state and string; it is never held while a command
// waits for the modem. Events are posted to the communicator window, also
// when the setter runs on another thread; timers are changed through the
// communicator, which carries changes asked for on other threads over to the
// window's thread.
//
// Flow of a card:
//   card detection event -> UpdateCardState -> Init (open port, active
//   connection, Reset(found)) -> Found; CxInitDevice -> start-up -> Initialized;
//   removal, standby, suspension, port gone, CxShutdown -> Exit -> NotFound.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "carddetect/Veskor.h"
#include "modem/CardLayer.h"
#include "modem/Communicator.h"
#include "modem/Connection.h"
#include "modem/CxTypes.h"
#include "modem/Modem.h"
#include "modem/Platform.h"
#include "modem/SmsStorage.h"

namespace GSM {

// Card models the state logic tests.
inline constexpr LONG kModelGobi = 0x8400;
inline constexpr LONG kModelGobi2 = 0x8401;
inline constexpr LONG kModelNoCreg = 0xE00;       // no +CREG, no _OSQI, its own start-up rules
inline constexpr LONG kModelMaker2G3G = 0x800;    // from here: EDGE, HSDPA, _OCTI, cell types
inline constexpr LONG kModelLastOwn = 0x7FFF;     // above: other makers' modules

// A Gobi module: the other maker's module with its own port naming.
bool IsGobi(LONG model);

// The display name of a card model for the "CARD DETECTED" line.
std::u16string CardModelName(LONG model);

class Device : public Modem {
 public:
  // The services it needs; none is owned.
  Device(Communicator& communicator, CardLayer& cardLayer);
  ~Device() override;

  // The three connections (owned); until set, connections of no kind are
  // built (PendingConnection).
  void SetConnections(std::unique_ptr<Connection> ras, std::unique_ptr<Connection> ndis,
                      std::unique_ptr<Connection> broadcomNdis);
  Connection& ActiveConnection();
  Platform& GetPlatform() { return *platform_; }
  // Tests drive the platform's retry through a platform of their own.
  void SetPlatform(std::unique_ptr<Platform> platform) { platform_ = std::move(platform); }
  Communicator& GetCommunicator() { return communicator_; }
  CardLayer& GetCardLayer() { return cardLayer_; }
  // The copy of the SIM's messages (client's thread only).
  SmsStorage& GetSmsStorage() { return smsStorage_; }

  // --- Card detection and life cycle (client's thread) ---
  void UpdateCardState(DWORD reason);
  HRESULT Init(bool batch);
  void Exit(bool forceDisconnect);
  HRESULT OpenPort();
  void ClosePort();
  void Reset(bool found, bool batch);
  // The receiver thread (or a status monitor) found the port gone.
  void OnPortGone(DWORD error) override;
  // Every received byte (receiver thread), counted for diagnostics and tests.
  void OnRxChar(BYTE b) override;
  std::uint64_t BytesReceived() const { return bytesReceived_.load(); }

  // --- Guards of the C interface ---
  // CX_E_NOT_INITIALIZED before CxInitialize (and after CxShutdown); else 0.
  HRESULT LibraryGuard();
  // What the device guard checks besides a device state of at least Found.
  enum GuardCheck : unsigned {
    kNotExiting = 1,    // the device is not being taken down (else CX_E_DEVICE_NOT_READY)
    kInitialized = 2,   // the start-up has run (Found: CX_E_DEVICE_NOT_INITIALIZED)
    kPortFree = 4,      // no data call holds the only AT port (else CX_E_PORT_BUSY)
    kPortUp = 8,        // the port is not going down (else CX_E_DEVICE_NOT_READY)
  };
  // The one device guard, its checks always in this order:
  // CX_E_DEVICE_NOT_READY below Found or (kNotExiting) while exiting;
  // CX_E_DEVICE_NOT_INITIALIZED (kInitialized) while Found; CX_E_PORT_BUSY
  // (kPortFree) while a data call holds the only port, which it has closed,
  // so that is the reason given; CX_E_DEVICE_NOT_READY (kPortUp) while the
  // port goes down. 0 when every check passes.
  HRESULT Guard(unsigned checks);
  // The guard of most operations: not exiting, initialised, port free.
  HRESULT DeviceGuard() { return Guard(kNotExiting | kInitialized | kPortFree); }
  // Not exiting and the port up (the set-up commands of the start-up).
  HRESULT ReadyGuard() { return Guard(kNotExiting | kPortUp); }
  bool IsPortBusy();

  // --- Cached states (any thread) ---
  DeviceState GetDeviceState();
  NetworkState GetCsState();
  NetworkState GetPsAttachState();
  NetworkState GetPsState();
  INT GetEdgeState();
  INT GetHsdpaState();
  ConnectionState GetConnectionState();
  bool IsDisconnectRequested();
  void SetDisconnectRequested(bool on);
  SimState GetSimState();
  SimPhonebookState GetSimPhonebookState();
  VoiceState GetVoiceState();
  std::u16string GetCallerNumber();
  std::u16string GetIdleText();
  void GetSignal(INT& rssi, INT& ber);
  INT GetWcdmaSignal();
  AccessTechnology GetAccessTechnology();
  INT Get2gCellType();
  INT Get3gCellType();
  SmartAntennaPosition GetAntennaPosition();
  bool IsPresent();
  // The card is there but this user may not open its application port.
  bool IsPortDenied();
  bool IsExiting();
  bool IsVoiceSupported();
  bool IsTechnologySelectionSupported();
  bool IsSmartAntennaSupported();
  RemovabilityType GetRemovability();
  bool IsSmsConcatenationOn();
  bool IsUcs2StringSupport();
  bool IsPdpContextActive();
  void GetHsxpaRates(INT& download, INT& upload);
  // A copy of the card information.
  VkCardInfo CardInfo();
  LONG CardModel();
  bool IsWcdmaSupported();
  std::u16string RasEntryName();
  void SetRasEntryName(std::u16string name);

  // --- Setters: a change is stored, logged and posted as its event unless
  // silent; see the device state table for the side effects ---
  void SetDeviceState(DeviceState state, bool silent = false);
  void SetCsState(NetworkState state, bool silent = false);
  void SetPsState(NetworkState state, bool silent = false);
  void SetEdgeState(INT state, bool silent = false);
  void SetHsdpaState(INT state, bool silent = false);
  void SetConnectionState(ConnectionState state, bool silent = false);
  void SetSignal(INT rssi, INT ber, bool silent = false);
  void SetWcdmaSignal(INT value, bool silent = false);
  void SetVoiceState(VoiceState state, bool silent = false);
  void SetCallerNumber(std::u16string number);
  void SetSimState(SimState state, bool silent, bool startPolling);
  void SetSimPhonebookState(SimPhonebookState state, bool silent = false);
  void SetPdpContextActive(bool active);

  // --- Device services (derived states) ---
  void SetPsAttachState(NetworkState state);
  void SetAccessTechnology(AccessTechnology technology);
  void Set2gCellType(INT type);
  void Set3gCellType(INT type);
  void RederiveTechnologyStates();
  void RederiveEdge();
  void PollCellType();
  // Hides roaming on a network paired with the SIM's home network. Sends a
  // command: client's thread only, without the device mutex.
  void ApplyVirtualHomeNetwork(NetworkState& state);
  void SetSimHomeCodes(INT sixDigits, INT fiveDigits);
  void SetIdleText(std::u16string text, bool silent = false);
  void SetAntennaPosition(SmartAntennaPosition position, bool silent = false);
  void UpdateTcpWindowSize();
  HRESULT SetTcpWindowSize(DWORD size);
  bool IsDynamicTcpWindowOn();
  void EnableDynamicTcpWindow(bool on);
  void SetTcpWindowSizes(DWORD gprs, DWORD edge, DWORD umts, DWORD hsxpa);
  DWORD TcpWindowInForce();
  void InitSimPhonebook();
  // The first location of the SIM phone book (AT+CPBR=?): the interface's
  // entry indices count from it.
  INT FirstPhonebookIndex();
  // While on, the next WCDMA signal change is stored without its event (the
  // answer to the client's own query).
  void SuppressWcdmaEvent(bool on);
  // The QuotedString coding of names and texts: 0 without UCS2 support, 2 on
  // a started Broadcom-stack card, else 1.
  INT GetUcsCoding();
  // SIM storage indexes: the interface counts from 0 on every card, some
  // chipsets' modem indexes are shifted.
  INT ModemSmsIndex(INT interfaceIndex);
  INT InterfaceSmsIndex(INT modemIndex);

  // --- Start-up results ---
  void SetFeatureFlags(bool technologySelection, bool voice);
  void SetSmartAntenna(bool supported);
  void SetRemovability(RemovabilityType type);
  void SetUcs2StringSupport(bool on);
  void SetSmsConcatenation(bool on);
  void SetHsxpaRates(INT download, INT upload);
  bool IsPostPinSetUpDone();
  void SetPostPinSetUpDone();

  // The virtual home network table: up to 10 entries of up to 10 network
  // codes and 10 SIM home codes (0 ends a list).
  struct HomeNetworkEntry {
    std::array<INT, 10> networks{};
    std::array<INT, 10> simCodes{};
  };

 protected:
  void HandleUnsolicited(AnswerLine& line, INT row) override;

 private:
  using Lock = std::unique_lock<std::recursive_mutex>;
  bool IsRegistered(NetworkState state) const { return state == NetworkStateRegistered || state == NetworkStateRegisteredRoaming; }
  // Side effects of a registration change in one domain (lock held).
  void OnRegistrationChanged(bool thisRegistered, bool otherRegistered, bool silent);
  void Post(DWORD event);
  void StartSimPolling();
  void StopSimPolling();
  bool CardStarted() const { return cardInfo_.State == CardStateStarted; }
  bool NoThirdGeneration() const { return cardInfo_.WwanCap == 3 || cardInfo_.WwanCap == 7; }
  bool IsBroadcomStack() const { return CardStarted() && cardInfo_.StackType == 3; }

  // The unsolicited handlers.
  void OnClip(AnswerLine& line);
  void OnUssd(AnswerLine& line);
  void OnPdu(AnswerLine& line, INT row);

  Communicator& communicator_;
  CardLayer& cardLayer_;
  std::unique_ptr<Platform> platform_;
  SmsStorage smsStorage_;
  std::unique_ptr<Connection> ras_;
  std::unique_ptr<Connection> ndis_;
  std::unique_ptr<Connection> broadcomNdis_;
  Connection* active_ = nullptr;

  std::recursive_mutex lock_;  // the device mutex
  DeviceState deviceState_ = DeviceStateNotFound;
  NetworkState csState_ = NetworkStateNotRegistered;
  NetworkState psAttachState_ = NetworkStateNotRegistered;
  NetworkState psState_ = NetworkStateNotRegistered;
  INT edge_ = 0;
  INT hsdpa_ = 0;
  ConnectionState connectionState_ = ConnectionStateDisconnected;
  bool disconnectRequested_ = false;
  SimState simState_ = SimStateUninitialized;
  SimPhonebookState phonebookState_ = SimPhonebookStateUninitialized;
  INT firstPhonebookIndex_ = 0;
  bool voiceSupported_ = false;
  VoiceState voiceState_ = VoiceStateNotReady;
  std::u16string callerNumber_;
  VkCardInfo cardInfo_{};
  INT rssi_ = 0;
  INT ber_ = 0;
  INT wcdma_ = 0;
  std::u16string rasEntryName_ = u"ZEVodovov";
  bool initialising_ = false;
  bool exiting_ = false;
  bool technologySelection_ = false;
  bool smartAntenna_ = false;
  SmartAntennaPosition antenna_ = SmartAntennaPushedIn;
  RemovabilityType removability_ = 0;
  bool suppressWcdmaEvent_ = false;
  bool pdpContextActive_ = false;
  bool postPinDone_ = false;
  std::array<HomeNetworkEntry, 10> homeNetworks_{};
  INT homeNetworkCount_ = 0;
  INT simHome6_ = 0;
  INT simHome5_ = 0;
  std::u16string idleText_;
  PsAttachMode attachMode_ = PsAttachModeUnknown;
  AccessTechnology technology_ = PacketSwitchedTechnologyNone;
  INT cellType2g_ = 0;
  INT cellType3g_ = 0;
  bool dynamicTcpWindow_ = false;
  std::array<DWORD, 4> tcpWindowSizes_{};  // GPRS, EDGE, UMTS, HSxPA
  DWORD tcpWindowInForce_ = 0;
  bool smsConcatenation_ = false;
  bool ucs2_ = false;
  bool present_ = false;
  bool portDenied_ = false;
  INT hsdpaRate_ = -1;
  INT hsupaRate_ = -1;
  std::atomic<std::uint64_t> bytesReceived_{0};
};

}  // namespace GSM
