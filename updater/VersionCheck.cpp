/*
 * Reads the versions of the package and the device through the flashing library and decides which
 * images get written. GetPackageInfo fills the package records and clears the image-present words
 * that later steps test. CheckDevice fills the device records, judges the card and, for a device
 * in recovery mode, turns firmware on and software off in the update flags. CompareFirmwareInfo
 * then weighs the device records against the package records under those flags, so it must come
 * last. The records are one static set and the flags and decisions sit in AppState(), without a
 * lock here.
 */
#include "updater/VersionCheck.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/Format.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "updater/DeviceAccess.h"
#include "updater/Resolver.h"
#include "updater/Seams.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

constexpr DWORD kBadVersion = 0x20000002;
constexpr DWORD kPackageUnreadable = 0x20000028;
constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};

CString Text(const char* narrow) { return CString(narrow); }

// The value of a modem's answer: its first line ("93.50.1" of
// "93.50.1\r\n\r\nOK\r\n").
CString AnswerValue(const std::string& answer) { return Text(answer.substr(0, answer.find_first_of("\r\n")).c_str()); }

// Why an image is skipped when its ignore flag is set: the flag comes from the
// switch, or from the package or the device.
const char16_t* IgnoreReason(bool firmware) {
  const State& state = AppState();
  // Tested first because GetPackageInfo clears an image-present word as well when the package is
  // unreadable; the next test would give the less exact reason.
  if (state.packageUnreadable) return u"the package could not be read";
  if (firmware ? !state.firmwareImagePresent : !state.softwareImagePresent) return u"no image in the package";
  // Software only: CheckDevice sets the software ignore flag itself for a device in recovery mode,
  // while it refuses a run that ignores the firmware.
  if (!firmware && state.recovery) return u"the device is in recovery mode";
  return firmware ? u"/ignoreflashing switch used" : u"/ignoreswupdate switch used";
}

void SendError(HWND page, UINT id) {
  // Without an interface or a page window nothing is sent, and the caller's return code alone
  // tells of the error.
  if (UiApi* ui = Ui(); ui != nullptr && page != nullptr) ui->Send(page, UwmAppSend(), 0, id);
}

}  // namespace

VersionRecords& Versions() {
  static VersionRecords records;
  return records;
}

CResourceData& PackageData() {
  static CResourceData data;
  return data;
}

CResourceData& PostFlashData() {
  static CResourceData data;
  return data;
}

CString FormatStamp(const INT* stamp) {
  CString text;
  // The stamp runs from second to year, as ParseTimeStamp stores it, so it is read backwards and
  // the seconds are left out: {48, 56, 9, 29, 10, 2009} gives "2009-10-29 09:56".
  text.Format(u"%4d-%02d-%02d %02d:%02d", stamp[5], stamp[4], stamp[3], stamp[2], stamp[1]);
  return text;
}

DWORD GetPackageInfo(const CResourceData& package, FirmwareInfo& firmware, FirmwareInfo& software) {
  State& state = AppState();
  firmware = FirmwareInfo{};
  DWORD status = Flash().GetInfoPck(2048, 0, package.GetData(), package.GetSize(), &firmware);
  // These three codes mean a package without usable firmware, not a failed read: the word is
  // cleared and the software part is still read. Another nonzero code returns at once and leaves
  // the software record untouched.
  if (status == 0x1000002A || status == kBadVersion || status == kPackageUnreadable) {
    XLogEx(XLOG_WARNING,
           u"CFlashServices::GetFirmwareInfo, GetFirmwareInfo showed there is no FW image in the package.");
    state.firmwareImagePresent = 0;
    if (status == kPackageUnreadable) state.packageUnreadable = 1;
  } else if (status != 0) {
    XLogEx(XLOG_WARNING, u"CFlashServices::GetFirmwareInfo, GetFirmwareInfo reading FW part returned: 0x%x.", status);
    return status;
  }
  software = FirmwareInfo{};
  status = Flash().GetInfoPck(2048, 1, package.GetData(), package.GetSize(), &software);
  // No software image is an accepted outcome, so the result is 0 and softwareImagePresent alone
  // carries the news.
  if (status == 0x1000002B || status == kBadVersion || status == kPackageUnreadable) {
    XLogEx(XLOG_WARNING, u"CFlashServices::GetFirmwareInfo, GetFirmwareInfo reading SW part returned: 0x%x.", status);
    state.softwareImagePresent = 0;
    if (status == kPackageUnreadable) state.packageUnreadable = 1;
    return 0;
  }
  return status;
}

DWORD PrintPackageInfo() {
  State& state = AppState();
  VersionRecords& v = Versions();
  if (PackageData().GetSize() == 0) {
    std::printf("\nNo package found. We are goind to update settings only.");
    // 0x404 is kFlagIgnoreFirmware and kFlagIgnoreSoftware together, so the test further down
    // turns this run into settings-only.
    state.updateFlags |= 0x404;
  } else {
    if (GetPackageInfo(PackageData(), v.packageFirmware, v.packageSoftware) == kPackageDamaged) {
      XLogEx(XLOG_ERROR, u"CFlashServices::PrintPackageInfo, the package is damaged: its checksum does not match.");
      // printf takes narrow text here, so each UTF-16 unit is cut to one char; that holds only
      // while the constant stays ASCII.
      const std::u16string_view damaged = kPackageDamagedText;  // ASCII
      std::printf("\n%s", std::string(damaged.begin(), damaged.end()).c_str());
      std::fflush(stdout);
      return kPackageDamaged;
    }
    if (state.firmwareImagePresent) {
      const INT* t = v.packageFirmware.timeStamp;
      std::printf("\nFW version: %s\nreleased: %4d-%02d-%02d %02d:%02d\nhas been found in the package.",
                  v.packageFirmware.revision, t[5], t[4], t[3], t[2], t[1]);
    } else {
      std::printf("\nNo FW detected in the package.");
      // Ignore and enforce exclude each other. With the enforce bit left on, CompareFirmwareInfo
      // could still choose an image that the package does not hold. The software branch below
      // follows the same rule.
      state.updateFlags = (state.updateFlags | kFlagIgnoreFirmware) & ~kFlagEnforceFirmware;
    }
    if (state.softwareImagePresent) {
      std::printf("\nSW ISO version: %s\nhas been found in the package.", v.packageSoftware.revision);
    } else {
      std::printf("\nNo SW ISO detected in the package.");
      state.updateFlags = (state.updateFlags | kFlagIgnoreSoftware) & ~kFlagEnforceSoftware;
    }
  }
  std::fflush(stdout);
  // Both ignore bits must be on; a single one still leaves an image to write.
  if ((state.updateFlags & (kFlagIgnoreFirmware | kFlagIgnoreSoftware)) == (kFlagIgnoreFirmware | kFlagIgnoreSoftware))
    state.settingsOnly = 1;
  if (state.packageUnreadable && state.settingsOnly) {
    // Not a package without images but one that is no package at all: the
    // run goes on with the settings, and the user is told why.
    XLogEx(XLOG_ERROR, u"CFlashServices::GetFirmwareInfo: the package could not be read; only the settings will be updated.");
    std::printf("\nThe package could not be read. We are going to update settings only.");
    std::fflush(stdout);
  }
  return 0;
}

DWORD ParseTimeStamp(const char* text, INT* stamp) {
  if (text == nullptr || stamp == nullptr) return ERROR_INVALID_PARAMETER;
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // "%3s" leaves room for the terminator in month[4]. All six values must convert: "(Date: Oct 29
  // 2009, Time: 09:56:48)" gives 6, while a text cut after the year gives 3 and fails. An empty
  // text gives a negative count and fails too.
  int fields = std::sscanf(text, "(Date: %3s %d %d, Time: %d:%d:%d)", month, &day, &year, &hour, &minute, &second);
  if (fields < 6) {
    XLogEx(XLOG_ERROR, u"CFlashServices::ParseTimeStamp: failed, %d.", fields);
    return kBadVersion;
  }
  int index = -1;
  // The month is put in lower case before the search, so "Oct" and "OCT" both match entry 9,
  // stored below as month 10. A shorter name leaves index at -1 and fails.
  if (std::strlen(month) == 3) {
    for (char& c : month) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (int i = 0; i < 12; ++i) {
      if (std::strcmp(month, kMonths[i]) == 0) index = i;
    }
  }
  if (index < 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::ParseTimeStamp: failed (%d-%d-%d %d:%d:%d).", year, 0, day, hour, minute,
           second);
    return kBadVersion;
  }
  // Written only after every check has passed, so a failure leaves the caller's stamp as it was.
  // The caller must supply nine INTs; the last three are set to 0.
  const INT values[9] = {second, minute, hour, day, index + 1, year, 0, 0, 0};
  std::memcpy(stamp, values, sizeof values);
  return 0;
}

DWORD ParseRawString(FirmwareInfo& info) {
  // The raw text may fill its array without a terminator, so its length is bounded by the array
  // size.
  std::string raw(info.raw, strnlen(info.raw, sizeof info.raw));
  std::size_t date = raw.find("(Date:");
  if (date == std::string::npos) {
    XLogEx(XLOG_ERROR, u"CFlashServices::ParseRawString: no time stamp found.");
    return kBadVersion;
  }
  // The revision is what stands before the stamp: "ABC 1.2 (Date: ..." gives "ABC 1.2" once the
  // trailing blanks are gone.
  std::string revision = raw.substr(0, date);
  if (revision.size() > 127) {
    XLogEx(XLOG_WARNING, u"CFlashServices::ParseRawString: revision is too long, to be cut.");
    // Cut here, the revision can bring no more than 127 characters to the copy into info.revision.
    revision.resize(127);
  }
  while (!revision.empty() && revision.back() == ' ') revision.pop_back();
  // The stamp is parsed into a local first, so info changes only when both the revision and the
  // stamp are good.
  INT stamp[9] = {};
  DWORD result = ParseTimeStamp(raw.c_str() + date, stamp);
  if (result != 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::ParseRawString, ParseTimeStamp: %S %x.", raw.c_str() + date, result);
    return kBadVersion;
  }
  std::memset(info.revision, 0, sizeof info.revision);
  std::memcpy(info.revision, revision.data(), revision.size());
  std::memcpy(info.timeStamp, stamp, sizeof stamp);
  return 0;
}

DWORD GetFirmwareInfo(DWORD cardFamily, FirmwareInfo& firmware, FirmwareInfo& software, DWORD& recovery) {
  VkCardInfo card = VkHelper().CopyCard();
  Sleep(2000);
  firmware = FirmwareInfo{};
  DWORD downloadMode = 0;
  // `device` keeps the library's own answer, while `status` may be replaced by the result of
  // parsing the raw line; the test below needs both.
  const DWORD device = Flash().GetInfoDevice(static_cast<int>(cardFamily), 0, card.DebugPortName,
                                             card.ApplicationPortName, &firmware, &downloadMode);
  DWORD status = device;
  // A high word of 0x1001 marks a partial answer. With 0x10010008 the mask 0x9 matches, the raw
  // line is parsed again, and success turns status into 0 while device stays nonzero.
  bool partial = (status >> 16) == 0x1001;
  if (partial) {
    XLogEx(XLOG_WARNING, u"CFlashServices::GetFirmwareInfo, GetFirmwareInfoFromDevice: 0x%x.", status);
    if (status & 0x9) status = ParseRawString(firmware);
  }
  // Entered for an answer that is neither whole nor a sign of recovery mode. A status still
  // nonzero ends the query before the software is read.
  if (device != 0 && status != 0x10000002 && !downloadMode) {
    if (status != 0) {
      XLogEx(XLOG_DETAIL,
             u"CFlashServices::GetFirmwareInfo, Device is not in recovery mode and we are not sure which device we are "
             u"dealing with. KZ stops now.");
      // This is how a failed ParseRawString reaches CheckDevice as 0x20000002, which that function
      // answers by showing the raw line instead of an error.
      return status;
    }
    // A partial answer whose raw line gave the revision and time stamp after
    // all is a usable record: the software record is read as for a whole one.
  }
  if (downloadMode || status == 0x10000002) {
    // In recovery mode the family of the package replaces the caller's for the software query.
    // `recovery` is only ever set to 1 here; a value from an earlier call stays.
    cardFamily = AppState().packageFamily;
    recovery = 1;
    XLogEx(XLOG_DETAIL, u"CFlashServices::GetFirmwareInfo, Device is in recovery mode.");
  }
  Sleep(2000);
  software = FirmwareInfo{};
  DWORD softwareStatus = Flash().GetInfoDevice(static_cast<int>(cardFamily), 1, card.DebugPortName,
                                               card.ApplicationPortName, &software, &downloadMode);
  if ((softwareStatus >> 16) == 0x1001) {
    XLogEx(XLOG_WARNING, u"CFlashServices::GetFirmwareInfo, GetSoftwareInfoFromDevice failed: 0x%x.", softwareStatus);
    // Both bits 0x1 and 0x8 must be present, as in 0x10010009; the software record then counts as
    // empty, not as failed.
    if ((softwareStatus & 0x10010001) == 0x10010001 && (softwareStatus & 0x10010008) == 0x10010008) {
      XLogEx(XLOG_WARNING,
             u"CFlashServices::GetFirmwareInfo, GetSoftwareInfoFromDevice said there is no SW on device yet.");
      softwareStatus = 0;
    } else if ((softwareStatus & 0x9) != 0 || partial) {
      softwareStatus = 0;
    }
  }
  // The two codes are joined by OR, so 0 needs both to be 0. In recovery mode the firmware part
  // can still hold 0x10000002, which is why the caller looks at `recovery` before it judges the
  // status.
  return status | softwareStatus;
}

DWORD CheckDevice(HWND page) {
  State& state = AppState();
  VersionRecords& v = Versions();
  DWORD family = static_cast<DWORD>(VkHelper().CopyCard().Model);
  DWORD s = GetFirmwareInfo(family, v.deviceFirmware, v.deviceSoftware, state.recovery);
  if (s == 0) {
    CString product = Text(v.deviceFirmware.productName);
    XLogEx(XLOG_DETAIL, u"CPagePreparation::Do, product: %s.", product.GetString());
    product.Trim();
    // A product name of "UNKNOWN" counts as none, and the placeholder is removed so that a name
    // from an earlier device does not linger.
    if (product == u"UNKNOWN") product.Empty();
    if (!product.IsEmpty()) {
      Placeholders().Set(u"{InsertedCardName}", product);
    } else {
      Placeholders().Remove(u"{InsertedCardName}");
    }
    CString code = Text(v.deviceFirmware.productCode);
    XLogEx(XLOG_DETAIL, u"CPagePreparation::Do, code: %s.", code.GetString());
    code.Trim();
    if (code == u"UNKNOWN") code.Empty();
    // The list is loaded while it is empty, so later checks use the one already there.
    if (Codes().empty()) Codes().Init(state.resourceModule, 2049);
    // Only a code that is given and not listed refuses the card; an empty or "UNKNOWN" code passes
    // on to the family check.
    if (!code.IsEmpty() && !Codes().Contains(code)) {
      XLogEx(XLOG_DETAIL, u"CPagePreparation::Do: unsupported card (%s).", code.GetString());
      SendError(page, 1032);
      return kErrShown;
    }
  }
  // Comes before the tests of s, because a device in recovery mode may return with a nonzero
  // status and is still accepted.
  if (state.recovery) {
    if (!LoadUiString(1150, state.deviceFirmwareVersion)) state.deviceFirmwareVersion = u"Unknown. (Recovery mode)";
    state.deviceFirmwareDate.Empty();
    // A device in recovery mode is accepted only for a firmware update, so a run that would leave
    // the firmware out is refused before the flags are changed.
    if (state.settingsOnly || (state.updateFlags & kFlagIgnoreFirmware)) {
      XLogEx(XLOG_DETAIL, u"CPagePreparation::Do: UpdateSettingsOnly on card in boot code is not allowed!");
      SendError(page, 1037);
      return kErrRecoverySettings;
    }
    state.updateFlags = (state.updateFlags | kFlagEnforceFirmware | kFlagIgnoreSoftware) &
                        ~(kFlagIgnoreFirmware | kFlagEnforceSoftware);
  } else if (s == kBadVersion) {
    // Without a readable revision and stamp the whole raw line is shown as the version, with no
    // date beside it.
    state.deviceFirmwareVersion = Text(v.deviceFirmware.raw);
    state.deviceFirmwareDate.Empty();
  } else if (s != 0) {
    XLogEx(XLOG_ERROR, u"CPagePreparation::Do, CFlashServices::GetFirmwareInfo: 0x%x.", s);
    SendError(page, 1031);
    return kErrShown;
  } else {
    // The card must be of the family the package was made for; this is compared only for a whole
    // answer outside recovery mode.
    if (family != state.packageFamily) {
      XLogEx(XLOG_DETAIL, u"CPagePreparation::Do, unsupported card (%d).", family);
      SendError(page, 1032);
      return kErrShown;
    }
    state.deviceFirmwareVersion = Text(v.deviceFirmware.revision);
    state.deviceFirmwareDate = FormatStamp(v.deviceFirmware.timeStamp);
    std::string raw(v.deviceSoftware.raw, strnlen(v.deviceSoftware.raw, sizeof v.deviceSoftware.raw));
    std::string revision(v.deviceSoftware.revision,
                         strnlen(v.deviceSoftware.revision, sizeof v.deviceSoftware.revision));
    // The modem's "ERROR" or a revision with "0.00.0" means that no software is installed. If the
    // package has a software image it is then enforced, and a set ignore flag is dropped.
    if (raw.find("ERROR") != std::string::npos || revision.find("ERROR") != std::string::npos ||
        revision.find("0.00.0") != std::string::npos) {
      state.deviceSoftwareVersion.Empty();
      state.deviceSoftwareDate.Empty();
      if (state.softwareImagePresent)
        state.updateFlags = (state.updateFlags | kFlagEnforceSoftware) & ~kFlagIgnoreSoftware;
      XLogEx(XLOG_DETAIL, u"CPagePreparation::Do: No Software on the card.");
    } else {
      state.deviceSoftwareVersion = AnswerValue(revision);
      // An empty raw line leaves the date text as it was.
      if (!raw.empty()) state.deviceSoftwareDate = AnswerValue(raw);
      XLogEx(XLOG_INFO, u"CPagePreparation::Do: Software on the card: %s, %s.", state.deviceSoftwareVersion.GetString(),
             state.deviceSoftwareDate.GetString());
    }
  }
  XLogEx(XLOG_INFO, u"CPagePreparation::Do: Firmware on the card: %s, %s.", state.deviceFirmwareVersion.GetString(),
         state.deviceFirmwareDate.GetString());
  return 0;
}

DWORD CompareFirmwareInfo(DWORD& somethingToFlash) {
  State& state = AppState();
  VersionRecords& v = Versions();
  // Firmware: by time stamp.
  int order = 0, allowed = 1;
  DWORD status = Flash().CompareInfo(1, &v.deviceFirmware, &v.packageFirmware, &order, &allowed);
  // A stamp that cannot be compared counts as older than the package, so the firmware is offered.
  if (status == kBadVersion) order = 1;
  bool knownBits = (status & 0x10010008) == 0x10010008 || (status & 0x10010001) == 0x10010001;
  if (status != 0 && !knownBits) {
    XLogEx(XLOG_ERROR, u"CPageConfirmation::Do, CFlashServices::CompareFirmwareInfo for FW: %d.", status);
  } else if (status & kBadVersion) {
    XLogEx(XLOG_ERROR, u"CPageConfirmation::Do, CFlashServices::CompareFirmwareInfo for FW failed from unknown reason");
    if (!(state.updateFlags & kFlagIgnoreFirmware)) state.updateFlags |= kFlagEnforceFirmware;
  }
  // This comes first, so neither a newer package nor the enforce flag can override the library's
  // refusal.
  if (!allowed) {
    state.firmwareUpdate = 0;
    XLogEx(XLOG_DETAIL, u"CPageConfirmation::Do: FW is not going to be updated, this update is not technically allowed!");
  } else if (order > 0 && (state.updateFlags & kFlagIgnoreFirmware)) {
    state.firmwareUpdate = 0;
    XLogEx(XLOG_DETAIL, u"CPageConfirmation::Do: FW is not going to be updated, %s.", IgnoreReason(true));
  } else if (order > 0) {
    state.firmwareUpdate = 1;
    XLogEx(XLOG_DETAIL, u"CPageConfirmation::Do: FW is going to be updated.");
  } else if (state.updateFlags & kFlagEnforceFirmware) {
    state.firmwareUpdate = 1;
    XLogEx(XLOG_DETAIL, u"CPageConfirmation::Do: FW is going to be updated, /enforceflashing switch used.");
  } else {
    state.firmwareUpdate = 0;
    XLogEx(XLOG_DETAIL, u"CPageConfirmation::Do: FW is not going to be updated, downgrade detected!");
  }

  // Software: by revision.
  order = 0;
  // Both outputs are reset so that the firmware's answer does not carry over into the software
  // decision.
  allowed = 1;
  // The carriage return belongs to the modem's answer as stored. Such a device takes the package's
  // software without a comparison, and status keeps the firmware's code.
  if (std::strcmp(v.deviceSoftware.revision, "Unknown\r") == 0) {
    order = 1;
  } else {
    status = Flash().CompareInfo(4, &v.deviceSoftware, &v.packageSoftware, &order, &allowed);
    if (status == kBadVersion) order = 1;
    knownBits = (status & 0x10010008) == 0x10010008 || (status & 0x10010001) == 0x10010001;
    if (status != 0 && !knownBits) {
      XLogEx(XLOG_ERROR, u"CPageConfirmation::Do, CFlashServices::CompareFirmwareInfo for SW: %x.", status);
    } else if (status & kBadVersion) {
      XLogEx(XLOG_ERROR, u"CPageConfirmation::Do, CFlashServices::CompareFirmwareInfo for SW failed from unknown reason.");
      if (!(state.updateFlags & kFlagIgnoreSoftware)) state.updateFlags |= kFlagEnforceSoftware;
    }
  }
  if (order > 0) {
    // For a newer image the ignore flag decides; for one that is not newer the enforce flag does.
    state.softwareUpdate = (state.updateFlags & kFlagIgnoreSoftware) ? 0 : 1;
    if (state.softwareUpdate) {
      XLogEx(XLOG_DETAIL, u"CPageConfirmation::Do: SW is going to be updated.");
    } else {
      XLogEx(XLOG_DETAIL, u"CPageConfirmation::Do: SW is not going to be updated, %s.", IgnoreReason(false));
    }
  } else {
    state.softwareUpdate = (state.updateFlags & kFlagEnforceSoftware) ? 1 : 0;
    XLogEx(XLOG_DETAIL, state.softwareUpdate
                            ? u"CPageConfirmation::Do: SW is going to be updated, /enforceswupdate switch used."
                            : u"CPageConfirmation::Do: SW is not going to be updated, downgrade detected!");
  }
  if (!state.firmwareUpdate && !state.softwareUpdate) {
    // With no image chosen the run becomes settings-only.
    state.settingsOnly = 1;
    somethingToFlash = 0;
  } else {
    somethingToFlash = 1;
  }
  // The code of the last comparison made: the software one, or the firmware one when the device's
  // software was "Unknown".
  return status;
}

}  // namespace updater
