// The states the device derives rather than reads: packet-switched state,
// EDGE and HSDPA from the registrations, the access technology and the cell
// types; 3G cell-type polling; the virtual home network; idle text and
// antenna; the network adapter's receive window; the SIM phone-book start.
//
// The re-derivations run on whichever thread changed an input (receiver,
// client, monitor); each holds the device mutex for the whole derivation, so
// two threads never interleave their reads and writes. The cell-type timer
// is changed through the communicator, which carries a change asked for on
// another thread over to the window's thread.
#include "modem/Device.h"
#include "support/XLog.h"

namespace GSM {

// Like the other setters of derivation inputs here, it re-derives only on a real change and keeps
// the mutex through the derivation. The nested locks work because the mutex is recursive.
void Device::SetPsAttachState(NetworkState state) {
  Lock lock(lock_);
  if (psAttachState_ == state) return;
  psAttachState_ = state;
  XLogEx(XLOG_DETAIL, u"Cx: Packet switched attach state changed to %s",
         std::u16string(NetworkStateName(state)).c_str());
  RederiveTechnologyStates();
}

void Device::SetAccessTechnology(AccessTechnology technology) {
  Lock lock(lock_);
  if (technology_ == technology) return;
  technology_ = technology;
  XLogEx(XLOG_DETAIL, u"Cx: Access technology has been set to %s",
         std::u16string(AccessTechnologyName(technology)).c_str());
  RederiveTechnologyStates();
}

void Device::Set2gCellType(INT type) {
  Lock lock(lock_);
  if (cellType2g_ == type) return;
  cellType2g_ = type;
  XLogEx(XLOG_DETAIL, u"Cx: 2G cell type has changed to %d", type);
  RederiveTechnologyStates();
}

void Device::Set3gCellType(INT type) {
  Lock lock(lock_);
  if (cellType3g_ == type) return;
  cellType3g_ = type;
  XLogEx(XLOG_DETAIL, u"Cx: 3G cell type has changed to %d", type);
  RederiveTechnologyStates();
}

// Recomputes everything that follows from registration, technology and cell types, in dependency
// order: polling timer, packet-switched state, EDGE, HSDPA, receive window. Each later step reads
// members the earlier ones have set, so the order matters.
void Device::RederiveTechnologyStates() {
  Lock lock(lock_);
  const bool cs = IsRegistered(csState_);
  const bool attached = IsRegistered(psAttachState_);
  const AccessTechnology t = technology_;

  // The 3G cell type matters only while registered on UMTS. The Gobi exclusion counts only once
  // the card has started; until then its model does not stop polling.
  const bool poll = (cs || attached) && t == PacketSwitchedTechnologyUmts && !(CardStarted() && IsGobi(cardInfo_.Model));
  if (!poll) {
    if (communicator_.IsTimerRunning(kCellTypeTimer)) {
      communicator_.StopTimer(kCellTypeTimer);
      XLogEx(XLOG_DETAIL, u"Cx: 3G cell type polling has stopped");
    }
  } else if (!communicator_.IsTimerRunning(kCellTypeTimer)) {
    communicator_.StartTimer(kCellTypeTimer, true);
    XLogEx(XLOG_DETAIL, u"Cx: 3G cell type polling has started");
  }

  // An attach registration wins and passes on its roaming flag. Without one, a circuit-switched
  // registration suffices if the cell can carry packet data: 2G type above 1 on GPRS, 3G type
  // above 0 on UMTS. For example, not attached, circuit-switched roaming, UMTS and 3G type 1 give
  // registered roaming; GPRS with 2G type 1 gives not registered.
  NetworkState ps = NetworkStateNotRegistered;
  if (attached) {
    ps = psAttachState_ == NetworkStateRegisteredRoaming ? NetworkStateRegisteredRoaming : NetworkStateRegistered;
  } else if (cs && ((t == PacketSwitchedTechnologyGprs && cellType2g_ > 1) ||
                    (t == PacketSwitchedTechnologyUmts && cellType3g_ > 0))) {
    ps = csState_ == NetworkStateRegisteredRoaming ? NetworkStateRegisteredRoaming : NetworkStateRegistered;
  }
  // Must come before the EDGE and HSDPA steps, which test psState_.
  SetPsState(ps);
  RederiveEdge();

  // When this condition fails, the HSDPA state keeps its last value; it is not cleared.
  if (deviceState_ >= DeviceStateFound && cardInfo_.Model >= kModelMaker2G3G && CardStarted() &&
      !NoThirdGeneration()) {
    // 3G type 1 is enough for packet data above, but HSDPA needs at least 2.
    const bool hsdpa = (IsRegistered(csState_) || IsRegistered(psState_)) && cellType3g_ >= 2 &&
                       t == PacketSwitchedTechnologyUmts;
    SetHsdpaState(hsdpa ? 1 : 0);
  }
  // Last, because the window is chosen from psState_, edge_ and hsdpa_.
  UpdateTcpWindowSize();
}

// EDGE needs 2G type 3 exactly: type 2 on GPRS still yields a packet-switched state, but edge 0.
// Below Found, or for models under kModelMaker2G3G, the stored value stays untouched.
void Device::RederiveEdge() {
  Lock lock(lock_);
  if (deviceState_ < DeviceStateFound || cardInfo_.Model < kModelMaker2G3G) return;
  const bool edge = (IsRegistered(csState_) || IsRegistered(psState_)) && cellType2g_ == 3 &&
                    technology_ == PacketSwitchedTechnologyGprs;
  SetEdgeState(edge ? 1 : 0);
}

void Device::PollCellType() {
  {
    // This inner scope releases the mutex before the command is sent. The card may change
    // meanwhile, so Set3gCellType takes the lock again and derives from the states then current.
    Lock lock(lock_);
    if (deviceState_ < DeviceStateFound || cardInfo_.Model < kModelMaker2G3G || !CardStarted() || NoThirdGeneration()) {
      return;
    }
  }
  // The query waits for the modem: without the device mutex.
  INT type = 0;
  // The type is handed on only after the final result. An exception at any step, even after the
  // number was read, leaves the cached cell type as it was.
  try {
    SetTimeout(3000);
    Append(u"AT_OWCTI?").Send();
    ExpectLiteral(u"_OWCTI:");
    type = ReadNumber();
    PopLine();
    WaitForFinalResult();
  } catch (const CxException& e) {
    XLogEx(XLOG_ERROR, u"Cx: Querying WCDMA cell type failed with 0x%x", e.Code());
    return;
  }
  Set3gCellType(type);
}

// Changes state only from roaming to registered, in place. If the operator query fails, roaming
// stays visible. The query runs before the lock is taken because it waits for the modem.
void Device::ApplyVirtualHomeNetwork(NetworkState& state) {
  if (state != NetworkStateRegisteredRoaming) return;
  INT network = 0;
  if (FAILED(platform_->GetRegisteredOperatorCode(&network))) return;
  Lock lock(lock_);
  // An entry matches when it lists both the network and one of the SIM's home codes. With networks
  // {10101, 0} and simCodes {20202, 0}, network 10101 and simHome5_ 20202 hide roaming. If only
  // the network matches, later entries are still tried, so a network may appear in several.
  for (INT e = 0; e < homeNetworkCount_; ++e) {
    const HomeNetworkEntry& entry = homeNetworks_[static_cast<std::size_t>(e)];
    bool networkListed = false;
    for (INT code : entry.networks) {
      if (code == 0) break;
      if (code == network) networkListed = true;
    }
    if (!networkListed) continue;
    // The SIM's home code is kept in a six-digit and a five-digit form, and either may match. A
    // form that is 0 is unset and skipped.
    for (INT home : {simHome6_, simHome5_}) {
      if (home == 0) continue;
      for (INT code : entry.simCodes) {
        if (code == 0) break;
        if (code == home) {
          XLogEx(XLOG_DETAIL, u"Cx: Network and SIM pair seems to belong to a virtual home network, hiding roaming...");
          state = NetworkStateRegistered;
          return;
        }
      }
    }
  }
}

void Device::SetIdleText(std::u16string text, bool silent) {
  Lock lock(lock_);
  if (idleText_ == text) return;
  idleText_ = std::move(text);
  if (!silent) Post(EventIdleTextChanged);
}

void Device::SetAntennaPosition(SmartAntennaPosition position, bool silent) {
  Lock lock(lock_);
  if (antenna_ == position) return;
  antenna_ = position;
  XLogEx(XLOG_DETAIL, u"Cx: Smart antenna state has changed to %s",
         position == SmartAntennaPulledOut ? u"'pulled out'" : u"'pushed in'");
  if (!silent) Post(EventSmartAntennaPositionChanged);
}

// Acts only while connected, registered for packet data and with dynamic sizing on; otherwise the
// size in force stays. The table index is 0 GPRS, 1 EDGE, 2 UMTS, 3 HSxPA, so UMTS with hsdpa_ 1
// takes tcpWindowSizes_[3].
void Device::UpdateTcpWindowSize() {
  Lock lock(lock_);
  if (connectionState_ != ConnectionStateConnected || !IsRegistered(psState_) || !dynamicTcpWindow_) return;
  DWORD size = 0;
  // Before the card has started, or without 3G capability, technology_ is not consulted and only
  // the two 2G sizes are possible.
  if (cardInfo_.State < CardStateStarted || NoThirdGeneration()) {
    size = edge_ == 1 ? tcpWindowSizes_[1] : tcpWindowSizes_[0];
  } else if (technology_ == PacketSwitchedTechnologyGprs) {
    size = edge_ == 1 ? tcpWindowSizes_[1] : tcpWindowSizes_[0];
  } else if (technology_ == PacketSwitchedTechnologyUmts) {
    size = hsdpa_ == 1 ? tcpWindowSizes_[3] : tcpWindowSizes_[2];
  } else {
    XLogEx(XLOG_WARNING,
           u"Cx: UpdateTcpWindowSize(): PS access technology is unknown, not setting the TCP receive window size");
    return;
  }
  // The size is recorded only on success, so a failed attempt is repeated at the next update,
  // while an unchanged size is not sent again.
  if (size != tcpWindowInForce_ && SUCCEEDED(SetTcpWindowSize(size))) tcpWindowInForce_ = size;
}

// Goes through the NDIS connection whichever connection is active. It leaves tcpWindowInForce_
// alone; UpdateTcpWindowSize records the size.
HRESULT Device::SetTcpWindowSize(DWORD size) {
  const HRESULT hr = ndis_->SetTcpWindowSize(size);
  if (FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: Setting the TCP receive window size failed with 0x%x", hr);
    return hr;
  }
  XLogEx(XLOG_DETAIL, u"Cx: TCP receive window size has been set to %d", static_cast<INT>(size));
  return S_OK;
}

bool Device::IsDynamicTcpWindowOn() { Lock lock(lock_); return dynamicTcpWindow_; }

// Only stores the switch: turning it on takes effect at the next UpdateTcpWindowSize, and turning
// it off leaves the current size in place.
void Device::EnableDynamicTcpWindow(bool on) {
  Lock lock(lock_);
  if (dynamicTcpWindow_ == on) return;
  dynamicTcpWindow_ = on;
  XLogEx(XLOG_DETAIL, u"Cx: Dynamic changing of TCP receive window size is %s", on ? u"enabled" : u"disabled");
}

void Device::SetTcpWindowSizes(DWORD gprs, DWORD edge, DWORD umts, DWORD hsxpa) {
  Lock lock(lock_);
  tcpWindowSizes_ = {gprs, edge, umts, hsxpa};
}

DWORD Device::TcpWindowInForce() { Lock lock(lock_); return tcpWindowInForce_; }

// Selects the SIM phone book first, so that the range asked for next is that of the SIM. An answer
// such as "+CPBR: (1-250),40,14" stores 1 as the first index. The lambda turns exceptions into
// result codes, which RetryWhileBusy works with; on failure the phone book state is not changed.
void Device::InitSimPhonebook() {
  const HRESULT hr = RetryWhileBusy(
      [&]() -> HRESULT {
        try {
          Append(u"AT+CPBS=\"SM\"").Send();
          WaitForFinalResult();
          Append(u"AT+CPBR=?").Send();
          ExpectLiteral(u"+CPBR: (");
          const INT first = ReadNumber();
          PopLine();
          WaitForFinalResult();
          // Taken only after both commands have finished, and the index is stored before the state
          // becomes Initialized, so whoever sees that state finds the index in place.
          Lock lock(lock_);
          firstPhonebookIndex_ = first;
          return S_OK;
        } catch (const CxException& e) {
          return e.Code();
        }
      },
      [&] { return IsGoingDown(); });
  if (FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: Initializing SIM phonebook failed with 0x%x", hr);
    return;
  }
  SetSimPhonebookState(SimPhonebookStateInitialized);
}

}  // namespace GSM
