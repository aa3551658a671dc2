// The detection engine: which supported card is present, and which of its
// subdevices are there.
//
// DetectAnyCard: pick the card -> copy its record -> decide the detection
// methods. VkDetectionStep: examine the children once (examined models) ->
// modem -> application port and final port -> smart card reader -> WWAN
// adapter -> debug port -> secondary port -> GPS ports -> all required
// present? -> bus device, driver version -> (Mobile Broadband) -> Started.
#include <cstring>

#include "carddetect/DeviceHelpers.h"
#include "carddetect/internal/VkState.h"
#include "platform/core/LastError.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/files/Files.h"
#include "support/XLog.h"

namespace veskor {
namespace {

constexpr const char16_t* kDashes =
    u"------------------------------------------------------------------------------------------------------";

// For these models the capability bits are corrected from the children really found, not taken
// from the record alone. 0x801 and 0x5FFF belong to them; 0x800, 0x2000 and 0x6000 do not.
// VkDetectionStep also holds such a model back until allChildrenActive is set.
bool IsExaminedModel(LONG model) {
  return model >= 0x801 && model <= 0x5FFF && model != 0x2000 && model != 0x2100 && model != 0x2700;
}

bool Has(DWORD caps, DWORD bit) { return (caps & bit) != 0; }
// A name field counts as found once its first character is non-zero, so an empty field means "keep
// looking". The gates below depend on this.
bool Known(const WCHAR* field) { return field[0] != 0; }

// The index is a position in the card database. It stays -1 when no bus has a supported card, so
// test it before using the card member.
struct Picked {
  int index = -1;
  FoundCard card;
};

// Asks the three buses in turn and keeps the hit with the lowest database index, which makes the
// order of the database the order of preference. With hits at 12, 5 and 9 the second bus wins; on
// equal indexes the earlier bus stays, because the comparison is strict.
Picked VkPickBestCard() {
  Picked best;
  for (LONG bus : {CardBusTypePcmcia, CardBusTypeUsb, CardBusTypePci}) {
    FoundCard found = HaveCard(bus, Lib().db, true);
    if (found.index >= 0 && (best.index < 0 || found.index < best.index)) {
      best.index = found.index;
      best.card = std::move(found);
    }
  }
  return best;
}

// Without multiplexing the modem's own port is also the application port, so its path must not be
// empty and is stored here. With multiplexing that field is cleared and DetectAppPort fills it
// later. Nothing is written before both checks pass, so after a false return a later step can
// simply try again. CurrentCard() must not be null, which VkCheckModem makes sure of.
bool DetectModem() {
  LibraryState& s = Lib();
  const VkCardDbRecord* r = CurrentCard();
  const bool mux = Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesMultiplexing);
  auto found = HaveModem(r->ModemName, s.info.DevNode, !mux);
  if (!found) return false;
  if (found->name.empty() || (!mux && found->path.empty())) {
    XLogEx(XLOG_WARNING,
           u"Vk: DetectModem: Inconsistent state, a valid modem found but its modem name or port name is empty - "
           u"skipping it");
    return false;
  }
  XLogEx(XLOG_DETAIL, u"Vk: Corresponding modem %s found with devnode 0x%x", found->name.c_str(), found->node);
  SetName(s.info.ModemName, found->name);
  s.card.modemNode = found->node;
  SetName(s.info.ApplicationPortName, mux ? std::u16string() : found->path);
  return true;
}

// A port found by name below the card, written to `field`.
bool DetectNamedPort(const DbValue& names, WCHAR (&field)[VK_NAME_CHARS], DWORD& node, const char16_t* function,
                     const char16_t* what) {
  auto found = HavePort(names, Lib().info.DevNode);
  if (!found) return false;
  // Without a port name there is nothing to open, so the device counts as not found. The field and
  // the node keep their old values and a later step looks again.
  if (found->path.empty()) {
    XLogEx(XLOG_WARNING, u"Vk: %s: Inconsistent state, a valid %s found but its port name is empty - skipping it",
           function, what);
    return false;
  }
  XLogEx(XLOG_DETAIL, u"Vk: Corresponding %s found on %s with devnode 0x%x", what, found->path.c_str(), found->node);
  SetName(field, found->path);
  node = found->node;
  return true;
}

// The default methods look for a named port below the card; the Broadcom methods go through
// VkOpenFirstDeviceOfList instead. Any other method leaves the port unknown and returns false.
bool DetectAppPort() {
  LibraryState& s = Lib();
  const VkCardDbRecord* r = CurrentCard();
  switch (s.card.appPort.method) {
    case DetMethodDefaultPolling:
    case DetMethodDefaultEventBased:
      return DetectNamedPort(r->AppPortName, s.info.ApplicationPortName, s.card.appPortNode,
                             u"DetectDefaultAppPort", u"application port");
    case DetMethodBroadcomPolling:
    case DetMethodBroadcomEventBased: {
      auto path = VkOpenFirstDeviceOfList(r->AppPortName);
      if (!path) return false;
      SetName(s.info.ApplicationPortName, *path);
      // This way gives a path but no device node. The zero tells VkDetectDriverVersion that the
      // port cannot serve as its source.
      s.card.appPortNode = 0;
      return true;
    }
    default:
      return false;
  }
}

// Proves that the application port is usable by opening it without sharing and closing it at once.
// Two outcomes pass: the open works, or it fails with ERROR_ACCESS_DENIED, which is read as "in
// use by another program". A missing privilege or another error returns false, so the card does
// not start in this step.
bool VkTestFinalPort() {
  LibraryState& s = Lib();
  HANDLE h = CreateFileW(s.info.ApplicationPortName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    XLogEx(XLOG_INFO, u"Vk: Final port could be opened successfully");
    CloseHandle(h);
  } else if (GetLastError() == ERROR_ACCESS_DENIED) {
    XLogEx(XLOG_WARNING, u"Vk: Final port is kept open by another application, supposing card is o.k.");
  } else if (GetLastError() == ERROR_PRIVILEGE_NOT_HELD) {
    VkSetPortDenied(true, s.info.DevNode);
    // Not in use but closed to this user: the card cannot be used until the
    // user may open its ports, so it is not started.
    if (s.card.portWithoutPermission != s.info.ApplicationPortName) {
      // The port name is remembered so that the error is logged once for a port, although the test
      // runs again with later steps. A different port name is reported anew.
      s.card.portWithoutPermission = s.info.ApplicationPortName;
      XLogEx(XLOG_ERROR,
             u"Vk: Final port %s may not be opened by this user (no permission, not in use): install the card's udev "
             u"rule (scripts/install-system, as root) and plug the card again, or add the user to the 'dialout' "
             u"group and log in again",
             s.info.ApplicationPortName);
    }
    return false;
  } else {
    XLogEx(XLOG_DETAIL, u"Vk: Final port could not be opened (err=0x%x)!", GetLastError());
    return false;
  }
  // Both passing outcomes arrive here. Once finalPortOpened is set, VkCheckAppPort returns early
  // and the port is not opened again.
  VkSetPortDenied(false);
  s.card.finalPortOpened = true;
  return true;
}

// Removes the reader capability when no child looks like a reader; otherwise ReaderReady would ask
// for a device that is not there. Family 3 is recognised by "&MI_03" and the other families by
// "_SC\", while a child of the smart card reader class is enough for either. VkCheckAppPort calls
// it on the multiplexing path, after the port test has passed.
void SmartCardChildCheck() {
  LibraryState& s = Lib();
  const LONG model = s.info.Model;
  if (s.osIndex < 4 || model < 0x800 || model > 0x7FFF || model == 0x900 || model == 0xA00) return;
  if (VkHasChildDeviceId(s.info.DevNode, s.info.Family == 3 ? u"&MI_03" : u"_SC\\", false) ||
      VkHasChildOfClass(s.info.DevNode, GUID_DEVCLASS_SMARTCARDREADER)) {
    XLogEx(XLOG_DETAIL, u"Vk: This card has a smart card reader device");
  } else {
    XLogEx(XLOG_DETAIL, u"Vk: This card has NO smart card reader device");
    s.info.cardDriverCapabilities &= ~CardDriverCapabilitiesSmartCardReader;
  }
}

}  // namespace

// The notification goes out only when the flag flips, so repeated port tests with the same result
// stay quiet. The node is stored on each call, and as 0 whenever denied is false.
void VkSetPortDenied(bool denied, DWORD node) {
  LibraryState& s = Lib();
  const bool changed = s.portDenied != denied;
  s.portDenied = denied;
  s.portDeniedNode = denied ? node : 0;
  if (changed) VkSendNotification(2, VkEventReasonCardEvent);
}

// A true result means the question is settled, not that a reader exists. The search is made once,
// guarded by readerLookedFor. If it yields nothing or a reader without a name, the capability is
// removed, so ReaderReady passes and the card can start without a reader.
bool DetectSmartCardReader() {
  LibraryState& s = Lib();
  if (s.card.readerLookedFor) return true;
  s.card.readerLookedFor = true;
  const VkCardDbRecord* r = CurrentCard();
  auto found = HaveSmartCardReader(r->SmartCardReader, s.info.DevNode, false);
  if (found && !found->name.empty()) {
    XLogEx(XLOG_DETAIL, u"Vk: Corresponding smart card reader %s found with devnode 0x%x", found->name.c_str(),
           found->node);
    SetName(s.info.SmartCardReaderName, found->name);
    s.card.readerNode = found->node;
    return true;
  }
  if (found) {
    XLogEx(XLOG_WARNING,
           u"Vk: DetectSmartCardReader(): Inconsistent state, a valid smart card reader found but its name is empty - "
           u"skipping it");
  }
  XLogEx(XLOG_WARNING, u"Vk: No smart card reader is detected even though it is exposed from the hw - ignoring it...");
  s.info.cardDriverCapabilities &= ~CardDriverCapabilitiesSmartCardReader;
  return true;
}

namespace {

// The adapter counts only with both its name and its NetCfgInstanceId; otherwise nothing is stored
// and a later step tries again. The NDIS port is optional: without it the capability is dropped
// and the function still returns true.
bool DetectWwanDevice() {
  LibraryState& s = Lib();
  const VkCardDbRecord* r = CurrentCard();
  auto found = HaveNetAdapter(r->WwanNicName, s.info.DevNode);
  if (!found) return false;
  if (found->name.empty() || found->netCfgInstanceId.empty()) {
    XLogEx(XLOG_WARNING,
           u"Vk: DetectWwanDevice(): Inconsistent state, a valid WWAN network adapter found but its name a/o net cfg "
           u"instance id is empty - skipping it");
    return false;
  }
  XLogEx(XLOG_DETAIL, u"Vk: Corresponding WWAN network adapter %s found with devnode 0x%x (NetCfgInstanceId=%s)",
         found->name.c_str(), found->node, found->netCfgInstanceId.c_str());
  SetName(s.info.WwanNicName, found->name);
  SetName(s.info.WwanNicNetCfgInstanceId, found->netCfgInstanceId);
  s.card.wwanNode = found->node;
  if (Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesWwanNdisPort)) {
    // The call receives s.info, so the adapter's name and instance id are stored before it. A
    // record without WwanNdisPortName ends in the same branch as a failed lookup.
    auto port = r->WwanNdisPortName ? VkGetWwanNdisPortName(s.info, *r->WwanNdisPortName) : std::nullopt;
    if (port) {
      XLogEx(XLOG_DETAIL, u"Vk: Corresponding WWAN NDIS port found under %s", port->c_str());
      SetName(s.info.DedicatedWwanPortName, *port);
    } else {
      XLogEx(XLOG_ERROR,
             u"Vk: WWAN NDIS port name could not be detected, removing CardDriverCapabilitiesWwanNdisPort flag...");
      s.info.cardDriverCapabilities &= ~CardDriverCapabilitiesWwanNdisPort;
    }
  }
  return true;
}

// Rewrites the capability bits from the child devices: m stands for a modem, n for a WWAN adapter.
// VkDetectionStep runs it once, before the checks, because the gates read these bits to decide
// what the card must have.
void DetectAllSubdevices() {
  LibraryState& s = Lib();
  const LONG model = s.info.Model;
  const DWORD node = s.info.DevNode;
  // This is a reference, so each change to caps below takes effect in s.info at once.
  DWORD& caps = s.info.cardDriverCapabilities;
  bool m = false;
  bool n = false;
  // For these two models the class of the MI_00 child decides: the multifunction class means both
  // functions, the modem class only the modem, another class only the adapter. If the query fails,
  // both are assumed. The comparison is exact, hence the upper and lower case spellings.
  if (model == 0x900 || model == 0xA00) {
    std::u16string cls;
    const DWORD rc = VkGetChildClassGuid(node, u"MI_00", &cls);
    if (rc != 0) {
      XLogEx(XLOG_ERROR,
             u"Vk: DetectAllSubdevices(): Could not query Korvu/Sarvi's ClassGUID, assuming both modem & WWAN NIC... "
             u"(%d)",
             static_cast<int>(rc));
      m = n = true;
    } else if (cls == u"{4D36E971-E325-11CE-BFC1-08002BE10318}" || cls == u"{4d36e971-e325-11ce-bfc1-08002be10318}") {
      m = n = true;
    } else if (cls == u"{4D36E96D-E325-11CE-BFC1-08002BE10318}" || cls == u"{4d36e96d-e325-11ce-bfc1-08002be10318}") {
      m = true;
    } else {
      n = true;
    }
  } else if (Has(caps, CardDriverCapabilities72SeriesNaming) || model == 0x1800) {
    // The maker's bus driver names its functions' ids; the kernel's drivers
    // do not, so a child of the function's class counts as well.
    m = VkHasChildDeviceId(node, u"_MDM\\", true) || VkHasChildOfClass(node, GUID_DEVCLASS_MODEM);
    // Model 0x2301 gets no adapter here, whatever children it has.
    n = model != 0x2301 && (VkHasChildDeviceId(node, u"_NET\\", false) || VkHasChildOfClass(node, GUID_DEVCLASS_NET));
  } else {
    // The result tells which id matched: 1 for the modem, 2 for the adapter, 3 for the combined
    // one. The class checks can add a function but not remove one: hit 1 with a child of the
    // network class gives both m and n.
    const int hit = model == 0x800 ? VkFindChildDeviceId(node, u"WHTSK_MODEM", u"WHTSK_NET", u"WHTSK_FF")
                                   : VkFindChildDeviceId(node, u"_FF_SER", u"_FF_NET", u"_FF\\");
    m = hit == 1 || hit == 3 || VkHasChildOfClass(node, GUID_DEVCLASS_MODEM);
    n = hit == 2 || hit == 3 || VkHasChildOfClass(node, GUID_DEVCLASS_NET);
  }
  XLogEx(XLOG_DETAIL, u"Vk: This card %s modem device and %s WWAN NIC device", m ? u"has a" : u"has NO",
         n ? u"has a" : u"has NO");
  // The modem bit follows what was found, even against the record. The credentials bit is cleared
  // first, so it survives only if the adapter branch below sets it again.
  caps = m ? (caps | CardDriverCapabilitiesModem) : (caps & ~CardDriverCapabilitiesModem);
  caps &= ~CardDriverCapabilitiesNicCredentials;
  if (n) {
    caps |= CardDriverCapabilitiesWwanNic | CardDriverCapabilitiesWwanNdisPort;
    if (model >= 0x900 && !Has(caps, CardDriverCapabilities72SeriesNaming) && s.info.StackType == 2) {
      caps |= CardDriverCapabilitiesNicCredentials;
    }
  } else {
    caps &= ~(CardDriverCapabilitiesWwanNic | CardDriverCapabilitiesWwanNdisPort);
  }
  // This must come after the adapter branch, which may just have set both bits. The model keeps
  // CardDriverCapabilitiesWwanNic itself.
  if (model == 0x1800) {
    caps &= ~(CardDriverCapabilitiesWwanNdisPort | CardDriverCapabilitiesNicCredentials);
  }
  if (model == 0x901 || model >= 0xB00) {
    const VkCardDbRecord* r = CurrentCard();
    // A matching id is enough. The search by class runs only if there are names to compare, so
    // with no record or no name list the id alone decides.
    auto hasPort = [&](const char16_t* id, const DbValue& names) {
      return VkHasChildDeviceId(node, id, false) ||
             (names && VkHasChildOfClass(node, GUID_DEVCLASS_PORTS, names));
    };
    if (hasPort(u"_APP\\", r != nullptr ? r->AppPortName : DbValue())) {
      caps |= CardDriverCapabilitiesPrimaryAppPort;
      XLogEx(XLOG_DETAIL, u"Vk: This card has a primary application port");
    } else {
      XLogEx(XLOG_DETAIL, u"Vk: This card has NO primary application port");
    }
    if (model <= 0x7FFF) {
      if (hasPort(u"_APL\\", r != nullptr ? r->App2PortName : DbValue())) {
        caps |= CardDriverCapabilitiesSecondaryAppPort;
        XLogEx(XLOG_DETAIL, u"Vk: This card has a secondary application port");
      } else {
        XLogEx(XLOG_DETAIL, u"Vk: This card has NO secondary application port");
      }
      // Both ports are needed for the capability; a control port without a data port does not set
      // it.
      if (hasPort(u"_GPSC\\", std::u16string(u"GPS Control")) && hasPort(u"_GPSD\\", std::u16string(u"GPS Data"))) {
        caps |= CardDriverCapabilitiesGps;
        XLogEx(XLOG_DETAIL, u"Vk: This card has GPS control+data ports");
      } else {
        XLogEx(XLOG_DETAIL, u"Vk: This card has NO GPS ports");
      }
    }
  }
}

// ---- Gates ------------------------------------------------------------------

bool ModemReady() {
  // The gates share one pattern: they pass when the card does not claim the function or when its
  // result is already stored. Taking a capability away therefore opens its gate.
  const LibraryState& s = Lib();
  return !Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesModem) || Known(s.info.ModemName);
}
bool FinalPortReady() {
  // The gate asks for a port that passed the open test. The name alone is not enough, since it is
  // known earlier.
  const LibraryState& s = Lib();
  return !Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesPrimaryAppPort) || s.card.finalPortOpened;
}
bool ReaderReady() {
  const LibraryState& s = Lib();
  return !Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesSmartCardReader) ||
         Known(s.info.SmartCardReaderName);
}
bool AdapterReady() {
  const LibraryState& s = Lib();
  return !Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesWwanNic) || Known(s.info.WwanNicName);
}
bool EventOrPolling(DWORD method) {
  return method == DetMethodDefaultPolling || method == DetMethodDefaultEventBased;
}

// A modem already found is not searched for again. Without a card record, or with a method other
// than the two default ones, a missing modem stays missing.
bool VkCheckModem() {
  const LibraryState& s = Lib();
  if (ModemReady()) return true;
  if (CurrentCard() == nullptr || !EventOrPolling(s.card.modem.method)) return false;
  return DetectModem();
}

bool VkIsModemNodeActive() {
  const LibraryState& s = Lib();
  const bool win9x = s.osIndex == 2 || s.osIndex == 3;
  return s.card.modemNode != 0 && IsDeviceNodeActive(s.card.modemNode, !win9x);
}

// Without multiplexing the port name came from DetectModem, so the modem node must be active
// before the port is tried. With multiplexing the port has its own search, and the reader check
// follows once the port has passed.
bool VkCheckAppPort() {
  LibraryState& s = Lib();
  if (s.card.finalPortOpened) return true;
  if (!ModemReady()) return false;
  if (!Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesMultiplexing)) {
    if (!VkIsModemNodeActive()) return false;
    return VkTestFinalPort();
  }
  // A name found in an earlier step is kept, so after a failed open only the open is repeated, not
  // the search.
  if (!Known(s.info.ApplicationPortName) && !DetectAppPort()) return false;
  if (!VkTestFinalPort()) return false;
  SmartCardChildCheck();
  return true;
}

// The reader waits for the final port because SmartCardChildCheck, which runs after the port test,
// may drop the capability. In that case the first line already passes and no search is made.
bool VkCheckSmartCardReader() {
  if (ReaderReady()) return true;
  if (!ModemReady() || !FinalPortReady()) return false;
  return DetectSmartCardReader();
}

// The adapter comes after the modem, the final port and the reader, so one step can settle all
// four only if it checks them in that order.
bool VkCheckWwanDevice() {
  if (AdapterReady()) return true;
  if (!ModemReady() || !ReaderReady() || !FinalPortReady()) return false;
  return DetectWwanDevice();
}

bool VkCheckApp2Port() {
  LibraryState& s = Lib();
  if (!Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesSecondaryAppPort) || Known(s.info.App2PortName)) {
    return true;
  }
  if (!ModemReady() || !FinalPortReady() || CurrentCard() == nullptr || !EventOrPolling(s.card.app2Port.method)) {
    return false;
  }
  return DetectNamedPort(CurrentCard()->App2PortName, s.info.App2PortName, s.card.app2PortNode,
                         u"DetectDefaultApp2Port", u"app2 port");
}

// No capability bit governs the debug port: any method other than DetMethodDisabled makes it
// required, here and in AllRequiredPresent.
bool VkCheckDbgPort() {
  LibraryState& s = Lib();
  if (s.card.dbgPort.method == DetMethodDisabled || Known(s.info.DebugPortName)) return true;
  if (!ModemReady() || !FinalPortReady() || CurrentCard() == nullptr || !EventOrPolling(s.card.dbgPort.method)) {
    return false;
  }
  return DetectNamedPort(CurrentCard()->DbgPortName, s.info.DebugPortName, s.card.dbgPortNode,
                         u"DetectDefaultDbgPort", u"debug port");
}

// Needs no detection method, only the capability and the gates of the adapter, the modem and the
// final port. A port found in one step is kept while the other is still being looked for.
bool VkCheckGpsPorts() {
  LibraryState& s = Lib();
  if (!Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesGps)) return true;
  if (!AdapterReady() || !ModemReady() || !FinalPortReady()) return false;
  const DbValue control = std::u16string(u"GPS Control");
  const DbValue data = std::u16string(u"GPS Data");
  bool ok = true;
  if (!Known(s.info.GpsControlPortName)) {
    // The search stands before "&& ok" so that it runs in any case. The other way round, a missing
    // control port would keep the data port from being looked for in the same step.
    ok = DetectNamedPort(control, s.info.GpsControlPortName, s.card.gpsControlNode, u"DetectGpsControlPort",
                         u"GPS control port") && ok;
  }
  if (!Known(s.info.GpsDataPortName)) {
    ok = DetectNamedPort(data, s.info.GpsDataPortName, s.card.gpsDataNode, u"DetectGpsDataPort", u"GPS data port") &&
         ok;
  }
  return ok;
}

// Reads the stored results and searches for nothing, so it can follow any choice of steps. It is
// the one condition for going on to the start of the card.
bool AllRequiredPresent() {
  const LibraryState& s = Lib();
  const DWORD caps = s.info.cardDriverCapabilities;
  if (!ModemReady() || !FinalPortReady() || !ReaderReady() || !AdapterReady()) return false;
  if (s.card.dbgPort.method != DetMethodDisabled && !Known(s.info.DebugPortName)) return false;
  if (Has(caps, CardDriverCapabilitiesSecondaryAppPort) && !Known(s.info.App2PortName)) return false;
  if (Has(caps, CardDriverCapabilitiesGps) && (!Known(s.info.GpsControlPortName) || !Known(s.info.GpsDataPortName))) {
    return false;
  }
  return true;
}

// The order of the tests matters, since the first match wins. Model 0x2300 gets the whpxrbus mask
// even with the 72 series flag, while 0x1900 gets wh72ubus with or without it. A null result means
// that no mask is known for the model.
const char16_t* BusDeviceMask(LONG model, DWORD caps) {
  if ((model >= 0x1C00 && model <= 0x1F00) || model == 0x2200 || model == 0x2240 || model == 0x1B00 ||
      model >= 0x2300) {
    return u"\\\\.\\whpxrbus%d";
  }
  if (Has(caps, CardDriverCapabilities72SeriesNaming)) return u"\\\\.\\wh72ubus%d";
  if ((model >= 0xB00 && model <= 0xB03) || (model >= 0xF00 && model <= 0xF03)) return u"\\\\.\\whfbus%d";
  if ((model >= 0x1800 && model <= 0x1A00) || model == 0x1B20 || model == 0x2220) return u"\\\\.\\wh72ubus%d";
  if (model == 0x901 || model == 0x1100) return u"\\\\.\\whmbus%d";
  if (model == 0xD00 || model == 0x1200 || model == 0x1300 || model == 0x1400 || model == 0x1600) {
    return u"\\\\.\\whvbus%d";
  }
  if (model == 0xC00) return u"\\\\.\\whsbus%d";
  if (model == 0x1500) return u"\\\\.\\whfbus%d";
  return nullptr;
}

// Tries once and marks that before looking, so a later call returns at once. The bus device is not
// required: without it BusDeviceName is simply not written and the card still starts.
void VkDetectBusDevice() {
  LibraryState& s = Lib();
  if (s.info.State != CardStateStarting || s.info.Model < 1 || s.info.Model > 0x7FFF || s.card.busDeviceLookedFor) {
    return;
  }
  s.card.busDeviceLookedFor = true;
  const char16_t* mask = BusDeviceMask(s.info.Model, s.info.cardDriverCapabilities);
  if (mask == nullptr) {
    XLogEx(XLOG_DETAIL, u"Vk: Bus device name could not be determined, skipping its detection");
    return;
  }
  if (auto path = VkOpenBusDevice(mask)) {
    XLogEx(XLOG_DETAIL, u"Vk: Bus device found (%s)", path->c_str());
    SetName(s.info.BusDeviceName, *path);
  } else {
    XLogEx(XLOG_DETAIL, u"Vk: Bus device is not found with mask [%s]", mask);
  }
}

void VkDetectDriverVersion() {
  LibraryState& s = Lib();
  if (s.info.State != CardStateStarting || s.info.DriverVersionMS != 0 || s.info.DriverVersionLS != 0) return;
  // The adapter's driver is preferred, then the modem's, then the application port's. A zero node
  // means that the subdevice was not found or has no node.
  const DWORD node = s.card.wwanNode != 0 ? s.card.wwanNode : s.card.modemNode != 0 ? s.card.modemNode
                                                                                    : s.card.appPortNode;
  if (node == 0) {
    XLogEx(XLOG_WARNING, u"Vk: Could not determine driver version since no major subdevice is found");
    return;
  }
  DWORD ms = 0;
  DWORD ls = 0;
  const DWORD rc = VkGetDriverVersion(node, &ms, &ls);
  if (rc == ERROR_FILE_NOT_FOUND) {
    // No driver lists a version (a function served from user space, a
    // simulated card): nothing failed, there is just nothing to tell.
    XLogEx(XLOG_DETAIL, u"Vk: Driver version: unknown");
    return;
  }
  if (rc != 0) {
    XLogEx(XLOG_ERROR, u"Vk: Failed to determine driver version (0x%x)", rc);
    return;
  }
  // Both halves are written only after success, so two zeros keep meaning "unknown". Each holds
  // two 16-bit numbers: 0x00050001 in the upper half is shown as 5.1.
  s.info.DriverVersionMS = ms;
  s.info.DriverVersionLS = ls;
  XLogEx(XLOG_DETAIL, u"Vk: Driver version: %d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
         static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
}

}  // namespace

// Loads the chosen card's record into the shared state and decides the detection methods; the
// subdevices are left to VkDetectionStep. On a false return the card information has not been
// touched. On true the card state is as before, so moving it on is up to the caller.
bool DetectAnyCard() {
  LibraryState& s = Lib();
  Picked picked = VkPickBestCard();
  if (picked.index < 0) {
    s.replugNode = 0;
    return false;
  }
  const VkCardDbRecord& r = s.db[static_cast<std::size_t>(picked.index)];
  if (picked.card.hardwareId.empty()) {
    XLogEx(XLOG_WARNING,
           u"Vk: DetectAnyCard(): Inconsistent state, card %s is found but its hardware ID is unknown - skipping it",
           r.Name.c_str());
    s.replugNode = 0;
    return false;
  }
  // While a replug is awaited, a Family 7 card is ignored and the node is kept. A card of another
  // family ends the wait and is taken, and finding no card at all ends it too.
  if (s.replugNode != 0) {
    if (r.Family == 7) {
      XLogEx(XLOG_WARNING, u"Vk: Supported card %s is detected but it is ignored since it will be replugged",
             r.Name.c_str());
      return false;
    }
    s.replugNode = 0;
  }
  XLogEx(XLOG_DETAIL, u"Vk: %s", kDashes);
  XLogEx(XLOG_DETAIL, u"Vk: Supported card %s detected with hardware ID [%s] & devnode 0x%x & symbolic name [%s]",
         r.Name.c_str(), picked.card.hardwareId.c_str(), picked.card.node,
         picked.card.symbolicName ? picked.card.symbolicName->c_str() : u"<NULL>");
  XLogEx(XLOG_DETAIL, u"Vk: %s", kDashes);

  // The state is carried across the reset, so taking up a new card does not count as a change of
  // state.
  const LONG state = s.info.State;
  VkResetCardInfo();
  s.info.State = state;
  CardContext& c = s.card;
  c.dbIndex = picked.index;
  s.info.DevNode = picked.card.node;
  c.hardwareId = picked.card.hardwareId;
  if (picked.card.symbolicName) {
    c.symbolicLink = *picked.card.symbolicName;
    if (c.symbolicLink.compare(0, 4, u"\\??\\") == 0) c.symbolicLink[1] = u'\\';
  }
  const std::u16string instanceId = DeviceInstanceId(picked.card.node);
  if (instanceId.empty()) {
    XLogEx(XLOG_WARNING, u"Vk: Could not get the device instance ID (0x%x)", GetLastError());
  }
  SetName(s.info.DeviceInstanceId, instanceId);
  s.info.Model = r.Model;
  s.info.Family = r.Family;
  s.info.StackType = r.StackType;
  s.info.WwanCap = r.WwanCap;
  s.info.WlanCap = r.WlanCap;
  s.info.cardDriverCapabilities = r.DriverCap;
  s.info.PortType = r.PortType;
  c.needsSpecialHandling = r.NeedsSpecialHandling;
  c.allChildrenActive = VkAreSubdevicesReady(picked.card.node, r.Model);

  const LONG model = r.Model;
  // Models outside this list must have an application port that passes the open test. 0x6000 gets
  // the bit here and 0x8400 does not. 0xB00 keeps what its record says until DetectAllSubdevices
  // looks for the port, while 0x900 and 0xA00 are examined models that get the bit all the same.
  const bool noForce = IsExaminedModel(model) || model == 0x2000 || model == 0x2100 || model == 0x2700 ||
                       model == 0x8400 || model == 0x8401;
  if (!noForce || model == 0x800 || model == 0x900 || model == 0xA00) {
    s.info.cardDriverCapabilities |= CardDriverCapabilitiesPrimaryAppPort;
  }
  c.modem = DetermineDetectionMethod(DetectionKind::Modem, r.Name.c_str(), r.ModemDetect);
  LogDetectionMethod(DetectionKind::Modem, c.modem);
  c.appPort = DetermineDetectionMethod(DetectionKind::AppPort, r.Name.c_str(), r.AppPortDetect);
  LogDetectionMethod(DetectionKind::AppPort, c.appPort);
  c.app2Port = DetermineDetectionMethod(DetectionKind::App2Port, r.Name.c_str(), r.App2PortDetect);
  LogDetectionMethod(DetectionKind::App2Port, c.app2Port);
  c.dbgPort = DetermineDetectionMethod(DetectionKind::DbgPort, r.Name.c_str(), r.DbgPortDetect);
  LogDetectionMethod(DetectionKind::DbgPort, c.dbgPort);
  return true;
}

// Makes one pass and returns true only in the pass that starts the card. The results of the single
// checks are ignored, because they leave what they found in the shared state and
// AllRequiredPresent reads it there. A step that finds only part of the card is therefore not
// lost; the next one continues from it.
bool VkDetectionStep(const DetectionSteps& steps, DWORD reason) {
  LibraryState& s = Lib();
  if (s.info.State != CardStateStarting || s.info.Model == 0 || CurrentCard() == nullptr) {
    return false;
  }
  if (IsExaminedModel(s.info.Model)) {
    if (!s.card.allChildrenActive) return false;
    if (!s.card.subdevicesExamined) {
      // Must happen before the checks below: examining the children again later would set
      // capabilities that a check has since removed, such as the one for the NDIS port.
      s.card.subdevicesExamined = true;
      DetectAllSubdevices();
    }
  }
  const bool mux = Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesMultiplexing);
  if (steps.modem) VkCheckModem();
  // With multiplexing the application port follows its own method; without it the port belongs to
  // the modem and follows the modem's.
  if (mux ? steps.appPortMux : steps.appPortNoMux) VkCheckAppPort();
  if (steps.reader) VkCheckSmartCardReader();
  if (steps.wwan) VkCheckWwanDevice();
  if (steps.dbg) VkCheckDbgPort();
  if (steps.app2) VkCheckApp2Port();
  if (steps.gps) VkCheckGpsPorts();
  if (!AllRequiredPresent()) return false;
  // Both calls do nothing unless the card is still starting, so they must stay ahead of the change
  // to CardStateStarted.
  VkDetectBusDevice();
  VkDetectDriverVersion();
#ifdef VK_UPDATER_BUILD
  // Applies to adapters whose driver version begins with 5.1 (0x50001). Until the matching Mobile
  // Broadband device appears the card stays in the starting state, and the next step comes back to
  // this test.
  if (s.osIndex >= 7 && s.info.Model <= 0x7FFF && Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesWwanNic) &&
      Known(s.info.WwanNicNetCfgInstanceId) && s.info.DriverVersionMS == 0x50001) {
    if (!VkIsMbDevicePresent(s.info.WwanNicNetCfgInstanceId)) {
      XLogEx(XLOG_DETAIL, u"Vk: MB API capable device found but no corresponding API device present yet, waiting...");
      return false;
    }
    XLogEx(XLOG_DETAIL, u"Vk: MB API capable device found");
    s.info.cardDriverCapabilities |= CardDriverCapabilitiesMbApi;
    if (Has(s.info.cardDriverCapabilities, CardDriverCapabilitiesPersistentApn)) {
      s.info.cardDriverCapabilities &= ~CardDriverCapabilitiesPersistentApn;
      XLogEx(XLOG_DETAIL, u"Vk: Removed persistent APN flag for MB API capable device");
    }
  }
#endif
  VkChangeCardState(CardStateStarted, reason);
  return true;
}

// Modem and ports are looked for only if their own method is a polling one. The adapter, the
// reader and the GPS ports have no method of their own and are tried each time.
DetectionSteps StepsForPolling(const CardContext& c) {
  DetectionSteps steps;
  steps.modem = c.modem.method == DetMethodDefaultPolling;
  steps.appPortMux = IsPollingMethod(DetectionKind::AppPort, c.appPort.method);
  steps.appPortNoMux = c.modem.method == DetMethodDefaultPolling;
  steps.wwan = true;
  steps.reader = true;
  steps.app2 = c.app2Port.method == DetMethodDefaultPolling;
  steps.dbg = c.dbgPort.method == DetMethodDefaultPolling;
  steps.gps = true;
  return steps;
}

DetectionSteps StepsForEvent(const CardContext& c, DWORD event) {
  // While a polling method is in use, the polling timer looks for the
  // adapter, the reader and the GPS ports; a change of the device tree alone
  // does not either.
  const bool polling =
      c.modem.method == DetMethodDefaultPolling || IsPollingMethod(DetectionKind::AppPort, c.appPort.method);
  // With both methods event based, an event other than DetEvDeviceNodeChanged also looks for the
  // adapter, the reader and the GPS ports.
  const bool others = !polling && event != DetEvDeviceNodeChanged;
  DetectionSteps steps;
  // The event must share a bit with the mask from the record: event 4 passes mask 6 (4 & 6 = 4)
  // but not mask 3 (4 & 3 = 0).
  steps.modem = c.modem.method == DetMethodDefaultEventBased && (event & c.modem.mask) != 0;
  steps.appPortMux = IsEventMethod(DetectionKind::AppPort, c.appPort.method) && (event & c.appPort.mask) != 0;
  // No mask is tested here, so the port can be tried again on a later event after the modem was
  // found but its port did not open.
  steps.appPortNoMux = c.modem.method == DetMethodDefaultEventBased;
  steps.wwan = others;
  steps.reader = others;
  steps.app2 = c.app2Port.method == DetMethodDefaultEventBased && (event & c.app2Port.mask) != 0;
  steps.dbg = c.dbgPort.method == DetMethodDefaultEventBased && (event & c.dbgPort.mask) != 0;
  steps.gps = others;
  return steps;
}

// Sets all eight steps, whatever the split between polling and events. The checks still look at
// the methods themselves, so a disabled modem search stays disabled.
bool VkDetectionStepAll(DWORD reason) {
  return VkDetectionStep(DetectionSteps{true, true, true, true, true, true, true, true}, reason);
}

bool VkDetectionStepPolling() { return VkDetectionStep(StepsForPolling(Lib().card), VkEventReasonCardEvent); }

bool VkRunDetectionForEvent(DWORD event) {
  return VkDetectionStep(StepsForEvent(Lib().card, event), VkEventReasonCardEvent);
}

}  // namespace veskor
