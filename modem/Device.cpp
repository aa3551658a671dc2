/*
 * Tracks one modem card from detection to removal and holds the device's state behind a single
 * lock. UpdateCardState turns card events into Init or Exit. Init opens the port, picks one of
 * three data connections and resets the state to found, and Exit runs the connection down, resets
 * the state and closes the port. The state setters store a value, log the change and post an event
 * unless told to be silent, and some of them adjust values that depend on it. Guard lets
 * operations check the state before they use the port. Methods nest while holding lock_, so it has
 * to be a recursive lock.
 */
#include "modem/Device.h"

#include <utility>

#include "platform/core/Format.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

// Goes into cbSize to tell the card library which layout of the structure the caller was built
// with; it has to be set before GetCardInfo is called.
constexpr DWORD kCardInfoSize = VkCardInfoSizeDriverVersionLS;
constexpr VkResult kVkNoCard = 55;  // ERROR_DEV_NOT_EXIST: no card
// Starting values for tcpWindowSizes_. Reset puts them back, so sizes set for one card do not
// carry over to the next.
constexpr std::array<DWORD, 4> kDefaultTcpWindowSizes{0xFFFF, 0xFFFF, 0xFFFF, 131070};

// Display names of the card models of the card database, for the log.
struct ModelName {
  LONG model;
  const char16_t* name;
};
// Searched from the front by exact model number, so the order has no effect, but a number entered
// twice would show only its first name.
constexpr ModelName kModelNames[] = {
    {0x0300, u"Wanderhawk 300"},       {0x0400, u"Wanderhawk 400"},       {0x0500, u"Wanderhawk 500"},
    {0x0800, u"Wanderhawk 800"},       {0x0900, u"Wanderhawk 900"},       {0x0901, u"Wanderhawk 901"},
    {0x0A00, u"Wanderhawk A00"},       {0x0B00, u"Wanderhawk B00"},       {0x0C00, u"Wanderhawk C00"},
    {0x0C20, u"Wanderhawk C20"},       {0x0D00, u"Wanderhawk D00"},       {0x0E00, u"Wanderhawk E00"},
    {0x0E20, u"Wanderhawk E20"},       {0x0E80, u"Wanderhawk E80"},       {0x0EA0, u"Wanderhawk EA0"},
    {0x1000, u"Wanderhawk 1000"},      {0x1020, u"Wanderhawk 1020"},      {0x1100, u"Wanderhawk 1100"},
    {0x1120, u"Wanderhawk 1120"},      {0x1200, u"Wanderhawk 1200"},      {0x1220, u"Wanderhawk 1220"},
    {0x1300, u"Wanderhawk 1300"},      {0x1320, u"Wanderhawk 1320"},      {0x1400, u"Wanderhawk 1400"},
    {0x1420, u"Wanderhawk 1420"},      {0x1600, u"Wanderhawk 1600"},      {0x1620, u"Wanderhawk 1620"},
    {0x1800, u"Wanderhawk 1800"},      {0x1900, u"Wanderhawk 1900"},      {0x1A00, u"Wanderhawk 1A00"},
    {0x1B00, u"Wanderhawk 1B00"},      {0x1B20, u"Wanderhawk 1B20"},      {0x1C01, u"Wanderhawk 1C01"},
    {0x1C02, u"Wanderhawk 1C02"},      {0x1D00, u"Wanderhawk 1D00"},      {0x1E00, u"Wanderhawk 1E00"},
    {0x1F00, u"Wanderhawk 1F00"},      {0x6000, u"Wanderhawk 6000"},      {0x6100, u"Wanderhawk 6100"},
    {0x8400, u"Gobi module"},          {0x8401, u"Gobi 2000 module"},     {0xFF00, u"Mobile Broadband card"},
};

}  // namespace

bool IsGobi(LONG model) { return model == kModelGobi || model == kModelGobi2; }

// Model 0 is what UpdateCardState stores when the card query fails, hence "None". A model missing
// from the table still gives readable text: 0x0B01 becomes "<unknown card 0x0B01>".
std::u16string CardModelName(LONG model) {
  if (model == 0) return u"None";
  for (const ModelName& entry : kModelNames) {
    if (entry.model == model) return entry.name;
  }
  return platform::Format(u"<unknown card 0x%04X>", static_cast<unsigned>(model));
}

// Passing three null connections fills every slot with a placeholder, so active_ points at a real
// object from the start. The home network entry set here is not touched by Reset and so outlives a
// card change.
Device::Device(Communicator& communicator, CardLayer& cardLayer)
    : communicator_(communicator),
      cardLayer_(cardLayer),
      platform_(std::make_unique<GenericPlatform>(*this)),
      smsStorage_(communicator) {
  tcpWindowSizes_ = kDefaultTcpWindowSizes;
  cardInfo_.cbSize = kCardInfoSize;
  homeNetworks_[0].networks[0] = 302720;
  homeNetworks_[0].simCodes[0] = 302370;
  homeNetworkCount_ = 1;
  SetConnections(nullptr, nullptr, nullptr);
}

// Exit does nothing for a device that was never found, so the stop and close are made here as
// well. Exit also posts events and changes the port notification, which means the communicator
// must outlive the device.
Device::~Device() {
  if (GetDeviceState() > DeviceStateNotFound) Exit(true);
  StopAndWait();
  Close();
}

// Replaces all three connections at once; a null argument gives a PendingConnection of that kind.
// No lock is taken and the old objects are destroyed, so call it before other threads use the
// device and while no reference from ActiveConnection is held.
void Device::SetConnections(std::unique_ptr<Connection> ras, std::unique_ptr<Connection> ndis,
                            std::unique_ptr<Connection> broadcomNdis) {
  ras_ = ras ? std::move(ras) : std::make_unique<PendingConnection>(Connection::Kind::kRas);
  ndis_ = ndis ? std::move(ndis) : std::make_unique<PendingConnection>(Connection::Kind::kNdis);
  broadcomNdis_ =
      broadcomNdis ? std::move(broadcomNdis) : std::make_unique<PendingConnection>(Connection::Kind::kBroadcomNdis);
  // active_ is a plain pointer into one of the three owners and would dangle after the replacement
  // if it were not set again. The dial-up connection is the default until Init chooses by card.
  active_ = ras_.get();
}

// The lock covers only the reading of the pointer. The reference stays good after it until
// SetConnections replaces the owners.
Connection& Device::ActiveConnection() {
  Lock lock(lock_);
  return *active_;
}

// ---------------------------------------------------------------------------
// Card detection and life cycle

void Device::UpdateCardState(DWORD reason) {
  if (!communicator_.IsInitialized()) return;
  VkCardInfo info{};
  info.cbSize = kCardInfoSize;
  const VkResult rc = cardLayer_.GetCardInfo(&info);
  bool wasPresentCard = false;
  {
    Lock lock(lock_);
    // Read before cardInfo_ is overwritten: the standby rule further down needs to know whether
    // there was a card until now.
    wasPresentCard = cardInfo_.State != CardStateStopped;
    if (rc != 0) {
      if (rc != kVkNoCard) {
        XLogEx(XLOG_ERROR, u"Cx: Device::UpdateCardState(): VkGetCardInfo failed with 0x%x", rc);
      }
      // Any failed query counts as no card, but only an unexpected code is logged. Just the model
      // and state are changed, so the port names and capabilities of the last card remain in
      // cardInfo_.
      cardInfo_.Model = 0;
      cardInfo_.State = CardStateStopped;
    } else {
      cardInfo_ = info;
      cardInfo_.cbSize = kCardInfoSize;
    }
  }
  const bool denied = cardLayer_.IsApplicationPortDenied() != FALSE;
  bool deniedChanged = false;
  {
    Lock lock(lock_);
    deniedChanged = portDenied_ != denied;
    portDenied_ = denied;
  }
  if (deniedChanged) {
    XLogEx(XLOG_DETAIL, u"Cx: The card's application port %s",
           denied ? u"may not be opened by this user" : u"is no longer refused");
  }
  // The decisions below work on this one copy, so they agree with each other even if another
  // thread updates cardInfo_ meanwhile. The device state is noted before anything changes it, to
  // tell at the end whether a state event has already gone out.
  const VkCardInfo card = CardInfo();
  const DeviceState before = GetDeviceState();
  if (card.State == CardStateStarting) SetDeviceState(DeviceStateSearching);

  bool usable = false;
  if (card.State == CardStateStarted) {
    // A Gobi card is accepted without the application port capability because OpenPort reaches it
    // by its modem name instead.
    usable = (card.cardDriverCapabilities & CardDriverCapabilitiesPrimaryAppPort) != 0 || IsGobi(card.Model);
    if (!usable) {
      XLogEx(XLOG_WARNING, u"Cx: There is a device detected but it does not have an application port, ignoring it...");
    }
  }

  // A wake-up leaves the presence flag as it was. On standby a card that was there until now still
  // counts as present: if the query finds no card but the previous state was not stopped, present
  // stays true.
  if (reason != VkEventReasonWakeUp) {
    const bool present = card.State != CardStateStopped || (wasPresentCard && reason == VkEventReasonStandby);
    bool changed = false;
    {
      Lock lock(lock_);
      changed = present_ != present;
      present_ = present;
    }
    if (changed) XLogEx(XLOG_DETAIL, u"Cx: Device is presumably %s", present ? u"present" : u"not present");
  }

  // For a new listener or after a wake-up the whole state is announced again, changed or not,
  // because the receiver may hold none or an old one.
  const bool batch = reason == VkEventReasonListenerRegistered || reason == VkEventReasonWakeUp;
  if (usable) {
    Init(batch);
  } else if (card.State != CardStateStarting) {
    // A search that ended without a usable card falls back to not found. While the card is still
    // starting this branch is skipped, and the device stays in the searching state until a later
    // update.
    const DeviceState state = GetDeviceState();
    if (state == DeviceStateSearching) {
      SetDeviceState(DeviceStateNotFound);
    } else if (batch && state < DeviceStateFound) {
      Reset(false, batch);
    } else if (reason == VkEventReasonStandby || card.State == CardStateStopped ||
               card.State == CardStateSuspended) {
      // A card that went away (or was taken by another program) takes the
      // device down; standby releases the port with a usable card too.
      Exit(true);
    }
  }
  // The device state tells the client to look again; it also tells when
  // only the port's refusal changed.
  if (deniedChanged && GetDeviceState() == before) Post(EventDeviceStateChanged);

  // Comes after the branch above, where Exit closes an open port, so the other program gets its
  // answer once the port has been let go.
  if (card.State == CardStateSuspended) {
    // The other program waits for our answer. Acknowledging through the card
    // detection library releases our hold and answers that program alone;
    // signalling the shared event again would suspend every other program.
    const VkResult ack = cardLayer_.AcknowledgeSuspension();
    if (ack != 0) XLogEx(XLOG_ERROR, u"Cx: Acknowledging the suspension failed with 0x%x", ack);
  }
}

// Brings up the port and the data connection. A call that finds the device ready, or another call
// at work, returns S_OK without doing anything, so S_OK alone does not mean that the device is
// ready yet.
HRESULT Device::Init(bool batch) {
  {
    Lock lock(lock_);
    if (deviceState_ >= DeviceStateFound) {
      XLogEx(XLOG_DETAIL, u"Cx: Device::Init(): Card has already been initialized, ignoring init request..");
      return S_OK;
    }
    if (initialising_) {
      XLogEx(XLOG_DETAIL, u"Cx: Device::Init(): Card is currently initializing, ignoring init request..");
      return S_OK;
    }
    XLogEx(XLOG_DETAIL, u"Cx: Device::Init request arrived");
    // Claims the start-up under the lock; the slow work then runs without it, and a second caller
    // is turned away by this flag.
    initialising_ = true;
  }
  HRESULT hr = OpenPort();
  if (FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: Device::Init(): Communication channel could not be opened (0x%x)", hr);
  } else {
    Connection* chosen = nullptr;
    {
      Lock lock(lock_);
      const DWORD caps = cardInfo_.cardDriverCapabilities;
      // The capability bit that stands for a network adapter depends on the model: above
      // kModelLastOwn it is the NIC bit, otherwise the NDIS port bit. A Broadcom stack is tested
      // first and wins over both, and dial-up is what remains.
      const DWORD nicCap =
          cardInfo_.Model > kModelLastOwn ? CardDriverCapabilitiesWwanNic : CardDriverCapabilitiesWwanNdisPort;
      if (IsBroadcomStack()) {
        chosen = broadcomNdis_.get();
      } else if ((caps & nicCap) != 0) {
        chosen = ndis_.get();
      } else {
        chosen = ras_.get();
      }
      active_ = chosen;
    }
    // Called through the copied pointer and outside the lock, so other threads can still read the
    // state while the connection starts.
    hr = chosen->Init();
    if (FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"Cx: Device::Init(): Could not initialize data device (0x%x)", hr);
      // The port was opened for this attempt, so it is closed again; the next Init then starts
      // from the beginning.
      ClosePort();
    }
  }
  if (SUCCEEDED(hr)) {
    XLogEx(XLOG_INFO, u"Cx: ********** CARD DETECTED: %s **********", CardModelName(CardModel()).c_str());
    // Sets the found state before initialising_ is cleared. In the other order a second Init could
    // slip in between, see neither, and open the port again.
    Reset(true, batch);
    Lock lock(lock_);
    initialising_ = false;
    return S_OK;
  }
  {
    Lock lock(lock_);
    initialising_ = false;
  }
  // A batch caller expects the full set of events even when the start failed; otherwise the state
  // is left alone.
  if (batch) Reset(false, true);
  return hr;
}

// Takes a found device down. forceDisconnect is handed on to the active connection. exiting_ stays
// set for the whole run, so a second call returns at once and Guard refuses operations that ask
// for kNotExiting.
void Device::Exit(bool forceDisconnect) {
  Connection* active = nullptr;
  {
    Lock lock(lock_);
    if (deviceState_ <= DeviceStateNotFound) {
      XLogEx(XLOG_DETAIL, u"Cx: Device::Exit(): Card is not initialized, ignoring exit request..");
      return;
    }
    if (exiting_) {
      XLogEx(XLOG_DETAIL, u"Cx: Device::Exit(): Card is currently uninitializing, ignoring exit request..");
      return;
    }
    XLogEx(XLOG_DETAIL, u"Cx: Device::Exit request arrived, force disconnection: %d", forceDisconnect ? 1 : 0);
    exiting_ = true;
    active = active_;
  }
  try {
    // The connection goes first, while the port is still open. Reset then drops the device to not
    // found, which makes Guard refuse new operations before the port is closed.
    active->Exit(forceDisconnect);
    Reset(false, false);
    ClosePort();
  } catch (...) {
    Lock lock(lock_);
    // Without this an exception would leave the flag set, and each later Exit would be ignored as
    // already running.
    exiting_ = false;
    throw;
  }
  Lock lock(lock_);
  exiting_ = false;
}

// Works out the port name and kind from cardInfo_ under the lock, then opens the port without it.
// Returns the code of a CxException as its result.
HRESULT Device::OpenPort() {
  std::u16string name;
  bool serial = false;
  {
    Lock lock(lock_);
    if (CardStarted() && IsGobi(cardInfo_.Model)) {
      // The prefix is the Win32 device namespace: a modem name X is opened as \\.\X. Other cards
      // use the application port name as it stands.
      name = u"\\\\.\\" + std::u16string(CxFieldText(cardInfo_.ModemName));
    } else {
      name = std::u16string(CxFieldText(cardInfo_.ApplicationPortName));
    }
    serial = IsGobi(cardInfo_.Model) || cardInfo_.PortType == CardApplicationPortTypeSerial;
  }
  // Undoes what the last ClosePort or OnPortGone left behind. The going-down mark stays set after
  // a close, and while it is set Guard refuses operations that ask for kPortUp.
  ResetEngine();
  SetGoingDown(false);
  try {
    Open(name, serial);
  } catch (const CxException& e) {
    return e.Code();
  }
  // Needs the handle of the open port, so it can only follow a successful Open.
  communicator_.RegisterPortNotification(Handle());
  return S_OK;
}

void Device::ClosePort() {
  SetClosing(true);
  SetGoingDown(true);
  XLogEx(XLOG_DETAIL, u"Cx: Device is going down...");
  // Waiting commands are released before StopAndWait; otherwise the stop could have to sit out
  // their waits.
  AbortWaits();
  // The notification is withdrawn while the handle it was registered for is still open.
  communicator_.RegisterPortNotification(nullptr);
  StopAndWait();
  Close();
  XLogEx(XLOG_INFO, u"Cx: Port closed successfully");
  SetClosing(false);
}

// The port vanished under us. This only marks the device as gone, releases waiting commands and
// posts WM_PORT_GONE; it does not close the port or change the device state itself, but leaves
// that to whoever handles the message.
void Device::OnPortGone(DWORD /*error*/) {
  bool wasPresent = false;
  {
    Lock lock(lock_);
    wasPresent = present_;
    present_ = false;
  }
  if (wasPresent) XLogEx(XLOG_DETAIL, u"Cx: Device is presumably %s", u"not present");
  SetGoingDown(true);
  XLogEx(XLOG_DETAIL, u"Cx: Device is going down...");
  AbortWaits();
  communicator_.PostInternal(WM_PORT_GONE, 0, 0);
}

void Device::OnRxChar(BYTE b) {
  Modem::OnRxChar(b);
  // Counted with an atomic add, so a byte does not cost a lock on the device.
  bytesReceived_.fetch_add(1);
}

// Returns the per-card state to its starting values. The lock is held throughout, so no other
// thread sees a half-cleared device. With batch set the setters stay silent and the events listed
// at the end are posted once each; without it a setter posts only what really changed.
void Device::Reset(bool found, bool batch) {
  Lock lock(lock_);
  callerNumber_.clear();
  voiceSupported_ = false;
  technologySelection_ = false;
  suppressWcdmaEvent_ = false;
  pdpContextActive_ = false;
  postPinDone_ = false;
  removability_ = 0;
  simHome6_ = 0;
  simHome5_ = 0;
  firstPhonebookIndex_ = 0;
  // Switched off before the state setters run: with the flag still on, SetConnectionState would
  // set the TCP window again on its way to disconnected.
  if (dynamicTcpWindow_) {
    dynamicTcpWindow_ = false;
    XLogEx(XLOG_DETAIL, u"Cx: Dynamic changing of TCP receive window size is %s", u"disabled");
  }
  tcpWindowInForce_ = 0;
  smsConcatenation_ = false;
  smsStorage_.Clear();
  tcpWindowSizes_ = kDefaultTcpWindowSizes;

  SetPsAttachState(NetworkStateNotRegistered);
  // Once both the circuit and the packet state are unregistered, OnRegistrationChanged sets the
  // signal values to 0, which is why they are not cleared here by name.
  SetCsState(NetworkStateNotRegistered, batch);
  SetPsState(NetworkStateNotRegistered, batch);
  SetEdgeState(0, batch);
  SetHsdpaState(0, batch);
  SetConnectionState(ConnectionStateDisconnected, batch);
  SetVoiceState(VoiceStateNotReady, batch);
  // The last argument also stops the SIM polling timer if it is running.
  SetSimState(SimStateUninitialized, batch, false);
  SetSimPhonebookState(SimPhonebookStateUninitialized, batch);
  SetIdleText(u"", batch);
  if (attachMode_ != PsAttachModeUnknown) {
    attachMode_ = PsAttachModeUnknown;
    XLogEx(XLOG_DETAIL, u"Cx: PS attach mode changed to %s", u"PsAttachModeUnknown");
  }
  SetAccessTechnology(PacketSwitchedTechnologyNone);
  Set2gCellType(0);
  Set3gCellType(0);
  ucs2_ = false;
  XLogEx(XLOG_DETAIL, u"Cx: UCS2 string support is %s", u"disabled");
  smartAntenna_ = false;
  antenna_ = SmartAntennaPushedIn;
  hsdpaRate_ = -1;
  hsupaRate_ = -1;
  // Comes last, so a client woken by the device state event finds the other values already
  // cleared.
  SetDeviceState(found ? DeviceStateFound : DeviceStateNotFound, batch);
  if (batch) {
    for (DWORD event : {EventPsNetworkStateChanged, EventEdgeNetworkStateChanged, EventHsdpaNetworkStateChanged,
                        EventSignalStrengthChanged, EventWcdmaSignalStrengthChanged, EventConnectionStateChanged,
                        EventVoiceStateChanged, EventSimStateChanged, EventSimPhonebookStateChanged,
                        EventIdleTextChanged, EventDeviceStateChanged}) {
      Post(event);
    }
  }
}

// ---------------------------------------------------------------------------
// Guards

HRESULT Device::LibraryGuard() {
  return communicator_.IsInitialized() ? S_OK : CxMakeLibraryError(CX_E_NOT_INITIALIZED);
}

// A card without multiplexing has one port for both commands and data. Any connection state but
// disconnected counts as busy, so a call being set up or taken down blocks commands too.
bool Device::IsPortBusy() {
  Lock lock(lock_);
  return (cardInfo_.cardDriverCapabilities & CardDriverCapabilitiesMultiplexing) == 0 &&
         connectionState_ != ConnectionStateDisconnected;
}

// Tests the conditions named by the bits in checks; a device below the found state is refused
// whatever the bits. The first failure wins: a device just found, with kInitialized and kPortFree
// asked for, gives CX_E_DEVICE_NOT_INITIALIZED even if the port is busy. The answer holds for the
// moment of the call only, as the lock is released on return.
HRESULT Device::Guard(unsigned checks) {
  Lock lock(lock_);
  if (deviceState_ < DeviceStateFound || ((checks & kNotExiting) != 0 && exiting_)) {
    return CxMakeLibraryError(CX_E_DEVICE_NOT_READY);
  }
  if ((checks & kInitialized) != 0 && deviceState_ == DeviceStateFound) {
    return CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED);
  }
  if ((checks & kPortFree) != 0 && IsPortBusy()) return CxMakeLibraryError(CX_E_PORT_BUSY);
  if ((checks & kPortUp) != 0 && IsGoingDown()) return CxMakeLibraryError(CX_E_DEVICE_NOT_READY);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Getters

DeviceState Device::GetDeviceState() { Lock lock(lock_); return deviceState_; }
NetworkState Device::GetCsState() { Lock lock(lock_); return csState_; }
NetworkState Device::GetPsAttachState() { Lock lock(lock_); return psAttachState_; }
NetworkState Device::GetPsState() { Lock lock(lock_); return psState_; }
INT Device::GetEdgeState() { Lock lock(lock_); return edge_; }
INT Device::GetHsdpaState() { Lock lock(lock_); return hsdpa_; }
ConnectionState Device::GetConnectionState() { Lock lock(lock_); return connectionState_; }
bool Device::IsDisconnectRequested() { Lock lock(lock_); return disconnectRequested_; }
void Device::SetDisconnectRequested(bool on) { Lock lock(lock_); disconnectRequested_ = on; }
SimState Device::GetSimState() { Lock lock(lock_); return simState_; }
SimPhonebookState Device::GetSimPhonebookState() { Lock lock(lock_); return phonebookState_; }
VoiceState Device::GetVoiceState() { Lock lock(lock_); return voiceState_; }
std::u16string Device::GetCallerNumber() { Lock lock(lock_); return callerNumber_; }
std::u16string Device::GetIdleText() { Lock lock(lock_); return idleText_; }
// Both values are read under one lock, so they belong to the same measurement; two separate
// getters could mix an old one with a new one.
void Device::GetSignal(INT& rssi, INT& ber) { Lock lock(lock_); rssi = rssi_; ber = ber_; }
INT Device::GetWcdmaSignal() { Lock lock(lock_); return wcdma_; }
AccessTechnology Device::GetAccessTechnology() { Lock lock(lock_); return technology_; }
INT Device::Get2gCellType() { Lock lock(lock_); return cellType2g_; }
INT Device::Get3gCellType() { Lock lock(lock_); return cellType3g_; }
SmartAntennaPosition Device::GetAntennaPosition() { Lock lock(lock_); return antenna_; }
bool Device::IsPresent() { Lock lock(lock_); return present_; }
bool Device::IsPortDenied() { Lock lock(lock_); return portDenied_; }
bool Device::IsExiting() { Lock lock(lock_); return exiting_; }
bool Device::IsVoiceSupported() { Lock lock(lock_); return voiceSupported_; }
bool Device::IsTechnologySelectionSupported() { Lock lock(lock_); return technologySelection_; }
bool Device::IsSmartAntennaSupported() { Lock lock(lock_); return smartAntenna_; }
RemovabilityType Device::GetRemovability() { Lock lock(lock_); return removability_; }
bool Device::IsSmsConcatenationOn() { Lock lock(lock_); return smsConcatenation_; }
bool Device::IsUcs2StringSupport() { Lock lock(lock_); return ucs2_; }
bool Device::IsPdpContextActive() { Lock lock(lock_); return pdpContextActive_; }
void Device::GetHsxpaRates(INT& download, INT& upload) { Lock lock(lock_); download = hsdpaRate_; upload = hsupaRate_; }
VkCardInfo Device::CardInfo() { Lock lock(lock_); return cardInfo_; }
LONG Device::CardModel() { Lock lock(lock_); return cardInfo_.Model; }
std::u16string Device::RasEntryName() { Lock lock(lock_); return rasEntryName_; }
void Device::SetRasEntryName(std::u16string name) { Lock lock(lock_); rasEntryName_ = std::move(name); }

// By model number 0x0C00 passes, 0x0A00 is too low and 0x0D00 is the exception. The device must
// also be found and the card past its starting state.
bool Device::IsWcdmaSupported() {
  Lock lock(lock_);
  return deviceState_ >= DeviceStateFound && cardInfo_.State > CardStateStarting && !NoThirdGeneration() &&
         cardInfo_.Model >= 0xB00 && cardInfo_.Model != 0xD00;
}

// ---------------------------------------------------------------------------
// Setters

void Device::Post(DWORD event) { communicator_.PostEvent(event, 0); }

// The pattern of the setters below: an unchanged value returns at once without log or event, and
// silent holds back the event but not the log line.
void Device::SetDeviceState(DeviceState state, bool silent) {
  Lock lock(lock_);
  if (deviceState_ == state) return;
  deviceState_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: Device state changed to %s", std::u16string(DeviceStateName(state)).c_str());
  if (!silent) Post(EventDeviceStateChanged);
}

// Called by SetCsState and SetPsState with the lock held, giving the changed network first and the
// other second. The first network to register sets the signal values to -1, and losing the last
// one sets them to 0. While the other one is still registered nothing happens, since the signal
// values still apply.
void Device::OnRegistrationChanged(bool thisRegistered, bool otherRegistered, bool silent) {
  const bool hasEdge = cardInfo_.Model >= kModelMaker2G3G && deviceState_ >= DeviceStateFound;
  if (thisRegistered && !otherRegistered) {
    SetSignal(-1, -1, silent);
    SetWcdmaSignal(-1, silent);
    if (hasEdge) RederiveEdge();
  } else if (!thisRegistered && !otherRegistered) {
    SetSignal(0, 0, silent);
    SetWcdmaSignal(0, silent);
    if (hasEdge) SetEdgeState(0, silent);
  }
}

void Device::SetCsState(NetworkState state, bool silent) {
  Lock lock(lock_);
  if (csState_ == state) return;
  csState_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: Circuit switched network state changed to %s",
         std::u16string(NetworkStateName(state)).c_str());
  if (!silent) Post(EventCsNetworkStateChanged);
  // The new state must already be stored here: SetSignal and SetWcdmaSignal look at the stored
  // states and would force the values to 0 on an old one.
  OnRegistrationChanged(IsRegistered(state), IsRegistered(psState_), silent);
  RederiveTechnologyStates();
}

void Device::SetPsState(NetworkState state, bool silent) {
  Lock lock(lock_);
  if (psState_ == state) return;
  psState_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: Packet switched network state changed to %s",
         std::u16string(NetworkStateName(state)).c_str());
  if (!silent) Post(EventPsNetworkStateChanged);
  OnRegistrationChanged(IsRegistered(state), IsRegistered(csState_), silent);
}

void Device::SetEdgeState(INT state, bool silent) {
  Lock lock(lock_);
  if (edge_ == state) return;
  edge_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: EDGE network state changed to %s", state != 0 ? u"registered" : u"not registered");
  if (!silent) Post(EventEdgeNetworkStateChanged);
  // EDGE and HSDPA both bear on the TCP window, so each change of either has the size worked out
  // again.
  UpdateTcpWindowSize();
}

void Device::SetHsdpaState(INT state, bool silent) {
  Lock lock(lock_);
  if (hsdpa_ == state) return;
  hsdpa_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: HSDPA network state changed to %s", state != 0 ? u"registered" : u"not registered");
  if (!silent) Post(EventHsdpaNetworkStateChanged);
  UpdateTcpWindowSize();
}

// Besides storing the state this ends what belongs to the old connection: a pending disconnect
// request, the data call polling and a changed TCP window. The event is posted after that, so its
// receiver finds the work done.
void Device::SetConnectionState(ConnectionState state, bool silent) {
  Lock lock(lock_);
  if (connectionState_ == state) return;
  connectionState_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: Connection state changed to %s", std::u16string(ConnectionStateName(state)).c_str());
  // A connection that starts, or ends, leaves no disconnect asked for.
  if (state == ConnectionStateConnecting) disconnectRequested_ = false;
  if (state == ConnectionStateDisconnected) {
    disconnectRequested_ = false;
    // The monitors call this on their own threads: the communicator carries
    // the timer change over to the window's thread.
    if (communicator_.IsTimerRunning(kDataCallTimer)) {
      communicator_.StopTimer(kDataCallTimer);
      XLogEx(XLOG_DETAIL, u"Cx: Data call state polling has stopped");
    }
    // The size in force is forgotten only if setting it back succeeded; after a failure the record
    // still shows what was last applied.
    if (dynamicTcpWindow_ && SUCCEEDED(SetTcpWindowSize(0))) tcpWindowInForce_ = 0;
  } else if (state == ConnectionStateConnected && cardInfo_.Model >= kModelMaker2G3G && cardInfo_.Model != kModelNoCreg &&
             dynamicTcpWindow_) {
    UpdateTcpWindowSize();
  }
  if (!silent) Post(EventConnectionStateChanged);
}

void Device::SetSignal(INT rssi, INT ber, bool silent) {
  Lock lock(lock_);
  // With neither network registered there is no signal, so any reading is stored as 0. This comes
  // before the comparison, so a late reading of 17 after the loss becomes 0 and posts no event
  // when 0 is already stored.
  if (!IsRegistered(csState_) && !IsRegistered(psState_)) {
    rssi = 0;
    ber = 0;
  }
  if (rssi_ == rssi && ber_ == ber) return;
  rssi_ = rssi;
  ber_ = ber;
  if (!silent) Post(EventSignalStrengthChanged);
}

void Device::SetWcdmaSignal(INT value, bool silent) {
  Lock lock(lock_);
  // The suppression works once: it is used up by the next call, even if the value turns out
  // unchanged.
  const bool suppressed = suppressWcdmaEvent_;
  suppressWcdmaEvent_ = false;
  // This value depends on the packet network alone, so a registration on the circuit network only
  // leaves it at 0.
  if (!IsRegistered(psState_)) value = 0;
  if (wcdma_ == value) return;
  wcdma_ = value;
  if (!silent && !suppressed) Post(EventWcdmaSignalStrengthChanged);
}

void Device::SetVoiceState(VoiceState state, bool silent) {
  Lock lock(lock_);
  // Without voice support only "not ready" is accepted, which lets Reset clear the voice state
  // after it has cleared the support flag. A line reported idle while the circuit network is
  // unregistered is stored as not ready, since no call could be made.
  if (state != VoiceStateNotReady && !voiceSupported_) return;
  if (state == VoiceStateDisconnected && !IsRegistered(csState_)) state = VoiceStateNotReady;
  if (voiceState_ == state) return;
  voiceState_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: Voice state changed to %s", std::u16string(VoiceStateName(state)).c_str());
  if (!silent) Post(EventVoiceStateChanged);
}

void Device::SetCallerNumber(std::u16string number) {
  Lock lock(lock_);
  callerNumber_ = std::move(number);
}

// The lock is taken only in short pieces, because reading the messages and setting up the
// phonebook must not block the other threads. With startPolling true, polling starts if the SIM
// ends up uninitialized and is otherwise left as it is; with false it is stopped in either case.
void Device::SetSimState(SimState state, bool silent, bool startPolling) {
  bool changed = false;
  {
    Lock lock(lock_);
    changed = simState_ != state;
  }
  if (changed && state == SimStateInitialized && IsSmsConcatenationOn()) {
    // The SIM's messages go into the SMS store before the SIM counts as ready.
    XLogEx(XLOG_DETAIL, u"Cx: Syncing with the SIM SMSs...");
    CxPhysicalSmsMessage* messages = nullptr;
    INT count = 0;
    const HRESULT hr = platform_->ReadAllSms(&messages, &count);
    // The read is made for its effect on the store; the returned array is ours to free and is not
    // used.
    if (messages != nullptr) XFree(messages);
    if (FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"Cx: Syncing the SIM SMSs failed with 0x%x", hr);
      // A failed sync keeps the SIM from counting as ready. The comparison is made again for the
      // lowered state: if the SIM was uninitialized before, nothing has changed and no event goes
      // out, but polling can still be started below.
      state = SimStateUninitialized;
      Lock lock(lock_);
      changed = simState_ != state;
    } else {
      smsStorage_.SetReady(true);
    }
  }
  if (changed) {
    {
      Lock lock(lock_);
      simState_ = state;
    }
    XLogEx(XLOG_DETAIL, u"Cx: SIM state has changed to %s",
           state == SimStateInitialized ? u"initialized" : u"uninitialized");
    if (!silent) Post(EventSimStateChanged);
    // Runs after the new state is stored and announced, and without the lock.
    if (state == SimStateInitialized) InitSimPhonebook();
  }
  if (GetSimState() == SimStateUninitialized && startPolling) {
    StartSimPolling();
  } else if (!startPolling) {
    StopSimPolling();
  }
}

void Device::StartSimPolling() {
  if (communicator_.IsTimerRunning(kSimPollingTimer)) return;
  communicator_.StartTimer(kSimPollingTimer, false);
  XLogEx(XLOG_DETAIL, u"Cx: SIM state polling has started");
}

void Device::StopSimPolling() {
  if (!communicator_.IsTimerRunning(kSimPollingTimer)) return;
  communicator_.StopTimer(kSimPollingTimer);
  XLogEx(XLOG_DETAIL, u"Cx: SIM state polling has stopped");
}

void Device::SetSimPhonebookState(SimPhonebookState state, bool silent) {
  Lock lock(lock_);
  if (phonebookState_ == state) return;
  phonebookState_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: SIM phonebook state has changed to %s",
         state == SimPhonebookStateInitialized ? u"initialized" : u"uninitialized");
  if (!silent) Post(EventSimPhonebookStateChanged);
}

void Device::SetPdpContextActive(bool active) {
  Lock lock(lock_);
  pdpContextActive_ = active;
}

// ---------------------------------------------------------------------------
// Start-up results

void Device::SetFeatureFlags(bool technologySelection, bool voice) {
  // Has to come before any voice state other than "not ready" is set, since SetVoiceState drops
  // those while voice is marked unsupported.
  Lock lock(lock_);
  technologySelection_ = technologySelection;
  voiceSupported_ = voice;
}
void Device::SetSmartAntenna(bool supported) { Lock lock(lock_); smartAntenna_ = supported; }
void Device::SetRemovability(RemovabilityType type) { Lock lock(lock_); removability_ = type; }
void Device::SetUcs2StringSupport(bool on) {
  Lock lock(lock_);
  ucs2_ = on;
  XLogEx(XLOG_DETAIL, u"Cx: UCS2 string support is %s", on ? u"enabled" : u"disabled");
}
void Device::SetSmsConcatenation(bool on) { Lock lock(lock_); smsConcatenation_ = on; }
void Device::SetHsxpaRates(INT download, INT upload) {
  Lock lock(lock_);
  hsdpaRate_ = download;
  hsupaRate_ = upload;
}
void Device::SetSimHomeCodes(INT sixDigits, INT fiveDigits) {
  Lock lock(lock_);
  simHome6_ = sixDigits;
  simHome5_ = fiveDigits;
}

INT Device::FirstPhonebookIndex() { Lock lock(lock_); return firstPhonebookIndex_; }
void Device::SuppressWcdmaEvent(bool on) { Lock lock(lock_); suppressWcdmaEvent_ = on; }

bool Device::IsPostPinSetUpDone() { Lock lock(lock_); return postPinDone_; }
// Stays set until Reset clears it, so the set-up can be made once for each time the card comes up.
void Device::SetPostPinSetUpDone() { Lock lock(lock_); postPinDone_ = true; }

// Plain text unless UCS2 was switched on; a Broadcom stack then takes its own tagged form.
INT Device::GetUcsCoding() {
  Lock lock(lock_);
  if (!ucs2_) return QuotedString::kPlain;
  return IsBroadcomStack() ? QuotedString::kSimTagged : QuotedString::kUcs2;
}

// Interface numbers are shifted to the modem's own by stack type: index 0 becomes 1 on stack 1, 21
// on stacks 4 and 5, and stays 0 on the others or when no card is started.
INT Device::ModemSmsIndex(INT interfaceIndex) {
  Lock lock(lock_);
  if (!CardStarted()) return interfaceIndex;
  if (cardInfo_.StackType == 1) return interfaceIndex + 1;
  if (cardInfo_.StackType == 4 || cardInfo_.StackType == 5) return interfaceIndex + 21;
  return interfaceIndex;
}

// The exact inverse of ModemSmsIndex, so the offsets must be changed in both together: on stack 4
// index 0 goes out as 21 and comes back as 0. The range is not checked, and a modem index below
// the offset gives a negative result.
INT Device::InterfaceSmsIndex(INT modemIndex) {
  Lock lock(lock_);
  if (!CardStarted()) return modemIndex;
  if (cardInfo_.StackType == 1) return modemIndex - 1;
  if (cardInfo_.StackType == 4 || cardInfo_.StackType == 5) return modemIndex - 21;
  return modemIndex;
}

}  // namespace GSM
