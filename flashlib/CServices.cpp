/*
 * Gathers version data from a device or a package, decides which boot parts to update and runs the
 * flash engine. GetInfo routes to one of four readers; the device readers first use ProbeMode to
 * learn the state, then speak either CSDI requests or AT commands. Package calls work on package_,
 * which SetSource and ReadIndex must fill before records are looked up. Prepare creates the engine
 * that Flash needs, and the card model set beforehand picks the sequence. info_ carries the
 * settings between these steps.
 */
#include "flashlib/CServices.h"

#include <cstring>
#include <string>

#include "flashlib/CErrorLog.h"
#include "flashlib/VersionText.h"

namespace {

constexpr const char* kComponent = "Interface";
// The position in this table, not the type number, is the bit in info_.nandBitmask: type 10 is
// entry 7 and gives 0x80, type 12 is entry 8 and gives 0x100.
constexpr int kPartTypes[15] = {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18};

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The text after a prefix up to CR or LF, leading blanks skipped.
bool TextAfter(const char* answer, const char* prefix, std::string& out, bool& found) {
  out.clear();
  const char* p = std::strstr(answer, prefix);
  // found lets callers tell two failures apart: no prefix at all, or a prefix with nothing behind
  // it.
  found = p != nullptr;
  if (!p) return false;
  p += std::strlen(prefix);
  while (*p == ' ') ++p;
  while (*p && *p != '\r' && *p != '\n') out.push_back(*p++);
  return !out.empty();
}

}  // namespace

CServices::CServices() : log_(CErrorLog::Instance()) {}

CServices::~CServices() {
  // Members are destroyed only after this body, so the engine is dropped by hand to be gone before
  // the ports are released.
  engine_.reset();
  flash::ReleasePorts();
}

// Maps a card model to the sequence letter that Prepare and Flash switch on; they reject a model
// that gives 0. For example 2818 falls in the range 2816 to 2818 and yields 'A', while 2819 yields
// 'B'.
char CServices::SequenceOf(int m) {
  if (m == 2048 || m == 2304 || m == 2305 || m == 2560 || InRange(m, 2816, 2818) || InRange(m, 2848, 2850) || m == 3072 ||
      m == 3104 || m == 3328 || m == 3584 || m == 4608 || m == 4640)
    return 'A';
  if (m == 2819 || m == 2851 || m == 2883 || m == 4864 || m == 4896) return 'B';
  if (InRange(m, 7168, 7170) || m == 7424 || InRange(m, 7680, 7683) || m == 7936) return 'C';
  if (InRange(m, 3840, 3843) || InRange(m, 3872, 3875) || m == 4096 || m == 4128 || m == 4352 || m == 4384 || m == 5120 ||
      m == 5152 || m == 5632 || m == 5664)
    return 'D';
  return 0;
}

void CServices::SetPlatform() {
  info_.firmware = true;
  info_.bootcode = 0;
  const int m = cardModel_;
  // This branch and the next leave storageOpenType as it was; only the last two set it.
  if (m == 2048) {
    info_.platform.Assign(u"TESAKI");
  } else if (m == 2304 || m == 2305 || m == 2560 || m == 3328 || m == 4608 || m == 3072) {
    info_.platform.Assign(u"KORVU");
  } else if (InRange(m, 2816, 2819) || InRange(m, 2848, 2851) || m == 2883 || m == 3104 || m == 3616 || m == 4640) {
    info_.platform.Assign(u"KORVU");
    info_.storageOpenType = 11;
  } else {
    info_.platform.Assign(u"KORVU");
    info_.storageOpenType = 240;
  }
}

FfStatus CServices::BindPorts(CComPort* application, CComPort* diagnostics) {
  if (application) {
    application->AssignName(info_.applicationPort.Text());
    // Callers that need another time-out mode must set it after this call, as Prepare and Flash do
    // with mode 2.
    application->SetTimeoutMode(0);
  }
  if (diagnostics) {
    diagnostics->AssignName(info_.diagnosticsPort.Text());
    diagnostics->SetTimeoutMode(0);
  }
  return flash::kOk;
}

void CServices::SetPackage(const BYTE* data, DWORD size) {
  packageData_ = data;
  packageSize_ = size;
  info_.packageData = data;
  info_.packageSize = size;
}

void CServices::CloseBoth() {
  if (CComPort* p = flash::ExistingApplicationPort()) p->Close();
  if (CComPort* p = flash::ExistingDiagnosticsPort()) p->Close();
}

FfStatus CServices::GetInfo(bool fromDevice, bool fromPackage, int which, FirmwareInfo* record, DWORD* downloadMode) {
  if (record == nullptr) return flash::kUnknownInfoRequest;
  // Only the low four bits select the record, so 0x11 reads the same as 1. Exactly one source must
  // be chosen; both or neither ends in kUnknownInfoRequest.
  const int kind = which & 0xF;
  try {
    if (fromDevice && !fromPackage && kind == 0) return ReadDeviceFirmwareInfo(*record, downloadMode);
    if (fromDevice && !fromPackage && kind == 1) return ReadDeviceSoftwareInfo(*record, downloadMode);
    if (fromPackage && !fromDevice && kind == 0) return ReadPackageFirmwareInfo(*record);
    if (fromPackage && !fromDevice && kind == 1) return ReadPackageSoftwareInfo(*record);
  } catch (const flash::FlashFailure& failure) {
    // The readers' own CloseBoth is skipped when a FlashFailure is thrown, so the ports are closed
    // here.
    CloseBoth();
    return failure.code;
  }
  return flash::kUnknownInfoRequest;
}

// The result 0 stands both for a port that would not open and for a state that could not be read;
// opened separates the two. The port is closed again, so callers that go on with CSDI must reopen
// it.
int CServices::ProbeMode(bool& opened) {
  CComPort* diag = flash::DiagnosticsPort();
  opened = diag && diag->Open(115200);
  if (!opened) return 0;
  CSDI sdi;
  const int mode = sdi.Checkstate();
  diag->Close();
  return mode;
}

// Modes 2 and 3 are answered through vendor-information requests, modes 4 and 5 through AT
// commands. A missing revision or product code does not stop the read: it adds a flag to the
// result, and the fields that could be read stay filled in.
FfStatus CServices::ReadDeviceFirmwareInfo(FirmwareInfo& record, DWORD* downloadMode) {
  record.raw[0] = '\0';
  BindPorts(flash::ApplicationPort(), flash::DiagnosticsPort());
  bool opened = false;
  const int mode = ProbeMode(opened);
  if (!opened) {
    log_->Log(kComponent, "Failed to open Com Port");
    return flash::kPortNotOpened;
  }
  if (mode == 0) {
    log_->Log(kComponent, "Could not get current state");
    return flash::kModeUnknown;
  }
  FfStatus result = flash::kOk;
  if (mode == 2 || mode == 3) {
    if (downloadMode) *downloadMode = 1;
    CComPort* diag = flash::DiagnosticsPort();
    if (!diag->Open(115200)) {
      log_->Log(kComponent, "Failed to open Com Port");
      return flash::kInfoNoRevision;
    }
    CSDI sdi;
    std::string data;
    // The version item acts as a gate: without at least one byte of it nothing else is requested.
    // data[0] below also depends on the empty check, since reqOskExtInfo can succeed with no data.
    if (!sdi.reqOskExtInfo(CSDI::kItemVersion, data) || data.empty()) {
      log_->Log(kComponent, "could not read oskext version: %d", 0);
      CloseBoth();
      return flash::kInfoNoVendorInfo;
    }
    const int version = static_cast<unsigned char>(data[0]);
    // An unfamiliar version is only logged here, whereas ReadDeviceSoftwareInfo gives up on
    // anything but 1.
    if (version != 1 && version != 2) log_->Log(kComponent, "Unknown oskext version: %d", version);
    if (!sdi.reqOskExtInfo(CSDI::kItemRevision, data)) {
      log_->Log(kComponent, "could not read amss version: %d", 0);
      result = flash::kInfoNoRevision;
    } else {
      flash::CopyField(record.revision, sizeof record.revision, data);
    }
    if (!sdi.reqOskExtInfo(CSDI::kItemProductCode, data)) {
      log_->Log(kComponent, "could not read wh-code version: %d", 0);
      result |= flash::kInfoNoProductCode;
    } else {
      flash::CopyField(record.productCode, sizeof record.productCode, data);
    }
    result |= flash::kInfoDownloadMode;
  } else if (mode == 4 || mode == 5) {
    if (downloadMode) *downloadMode = 0;
    char answer[CAtCommands::kAnswerCapacity] = {};
    // Command echo is switched off first; otherwise the echoed command could be taken for the
    // first line of an answer.
    if (!at_.SendReceive("ate0\r", answer)) {
      log_->Log(kComponent, "Failed sending ate");
      CloseBoth();
      return flash::kDiagRoutingFailed;
    }
    if (!at_.SendReceive("AT+CGSN\r", answer)) {
      log_->Log(kComponent, "Failed sending at+CGSN");
      CloseBoth();
      return flash::kDiagRoutingFailed;
    }
    std::memset(answer, 0, sizeof answer);
    if (!at_.SendReceive("at+cgmr\r", answer)) {
      log_->Log(kComponent, "Failed sending at+cgmr");
      result = flash::kInfoNoDate;
    } else {
      const std::string text(answer);
      // The first non-empty line is taken as the revision, and more text must follow it. With CR
      // LF ABC CR LF OK, begin is 2, end is 5 and next is 7, so ABC is copied; without the OK the
      // parse fails at step 2.
      const std::size_t begin = text.find_first_not_of("\r\n");
      if (begin == std::string::npos) {
        log_->Log(kComponent, "Failed parsing of cgmr step 1");
        result = flash::kInfoNoDate;
      } else {
        const std::size_t end = text.find_first_of("\r\n", begin);
        const std::size_t next = end == std::string::npos ? end : text.find_first_not_of("\r\n", end);
        if (next == std::string::npos) {
          log_->Log(kComponent, "Failed parsing of cgmr step 2");
          result = flash::kInfoNoDate;
        } else {
          flash::CopyField(record.raw, sizeof record.raw, text.substr(begin, end - begin));
          result = flash::ParseRevisionLine(record);
        }
      }
    }
    result |= ReadProductInfo(record);
  } else {
    return flash::kPortOpenFailed;
  }
  CloseBoth();
  return result;
}

FfStatus CServices::ReadDeviceSoftwareInfo(FirmwareInfo& record, DWORD* downloadMode) {
  BindPorts(flash::ApplicationPort(), flash::DiagnosticsPort());
  bool opened = false;
  const int mode = ProbeMode(opened);
  if (!opened) {
    log_->Log(kComponent, "Failed to open Com Port");
    return flash::kPortOpenFailed;
  }
  if (mode == 0) {
    log_->Log(kComponent, "Could not get current state");
    return flash::kModeUnknown;
  }
  FfStatus result = flash::kOk;
  if (mode == 2) {
    if (downloadMode) *downloadMode = 1;
    CComPort* diag = flash::DiagnosticsPort();
    if (!diag->Open(115200)) {
      log_->Log(kComponent, "Failed to open Com Port");
      return flash::kInfoNoVendorInfo;
    }
    CSDI sdi;
    std::string data;
    if (!sdi.reqOskExtInfo(CSDI::kItemVersion, data) || data.empty()) {
      log_->Log(kComponent, "could not read oskext version: %d", 0);
      CloseBoth();
      return flash::kInfoNoVendorInfo;
    }
    if (static_cast<unsigned char>(data[0]) != 1) {
      log_->Log(kComponent, "Unknown oskext version: %d", static_cast<unsigned char>(data[0]));
      CloseBoth();
      return flash::kInfoNoVendorInfo;
    }
    if (!sdi.reqOskExtInfo(CSDI::kItemProductCode, data)) {
      log_->Log(kComponent, "could not read wh-code version: %d", 0);
      result = flash::kInfoNoProductCode;
    } else {
      flash::CopyField(record.productCode, sizeof record.productCode, data);
    }
    result |= flash::kInfoDownloadMode;
  } else if (mode == 4 || mode == 5) {
    if (downloadMode) *downloadMode = 0;
    char answer[CAtCommands::kAnswerCapacity] = {};
    if (!at_.SendReceive("ate0\r", answer)) {
      CloseBoth();
      return flash::kDiagRoutingFailed;
    }
    std::memset(answer, 0, sizeof answer);
    const char* found = at_.SendReceive("at_oisov?\r", answer) ? std::strstr(answer, "_OISOV:") : nullptr;
    if (found) {
      // The prefix is 7 characters long, so found + 6 is its colon; the text starts 2 further on,
      // past the colon and the one character after it. A shorter answer gives an empty revision.
      const char* colon = found + 6;
      const std::string rest = std::strlen(colon) >= 2 ? std::string(colon + 2) : std::string();
      if (rest.find("ERROR") != std::string::npos)
        flash::CopyField(record.revision, sizeof record.revision, "0.00.0\n");
      else
        flash::CopyField(record.revision, sizeof record.revision, rest);
      result = flash::kInfoNoTimeStamp;
    } else {
      result = flash::kInfoNoDate;
    }
    result |= ReadProductInfo(record);
  }
  CloseBoth();
  return result;
}

FfStatus CServices::ReadProductInfo(FirmwareInfo& record) {
  FfStatus result = flash::kOk;
  CComPort* app = flash::ApplicationPort();
  char answer[CAtCommands::kAnswerCapacity] = {};
  std::string text;
  bool found = false;
  // Purged before each command so that a late answer to an earlier one is not read as this one's.
  // A failed item sets its flag and the next is still asked for.
  if (app) app->Purge();
  if (!at_.SendReceive("at_opmn\r", answer)) {
    log_->Log(kComponent, "Failed sending at_opmn, at mode failure");
    result |= flash::kInfoNoProductName;
  } else if (!TextAfter(answer, "_OPMN:", text, found)) {
    log_->Log(kComponent, found ? "Failed parsing of opmn step 2, skipping pmn" : "Failed parsing of opmn step 1, skipping pmn");
    result |= flash::kInfoNoProductName;
  } else {
    flash::CopyField(record.productName, sizeof record.productName, text);
  }
  if (app) app->Purge();
  std::memset(answer, 0, sizeof answer);
  if (!at_.SendReceive("at_owhc?\r", answer)) {
    log_->Log(kComponent, "Failed getting at_owhc");
    result |= flash::kInfoNoProductCode;
  } else if (!TextAfter(answer, "_OWHC:", text, found)) {
    log_->Log(kComponent, found ? "Failed pars step 2 (WH Code)" : "Failed pars step 1 (WH Code)");
    result |= flash::kInfoNoProductCode;
  } else {
    flash::CopyField(record.productCode, sizeof record.productCode, text);
  }
  return result;
}

FfStatus CServices::CheckPackageChecksum() {
  package_.SetSource(packageData_, packageSize_);
  if (!package_.ComputeChecksum()) return flash::kPackageUnreadable;
  // A package that carries no checksum passes this test. Testing before the comparison with the
  // first package keeps a damaged one from becoming the reference.
  if (std::array<BYTE, 4> carried{}; package_.CarriedChecksum(carried) && carried != package_.Checksum()) {
    const auto& computed = package_.Checksum();
    log_->Log(kComponent,
              "Checksum of provided pck file (%2.2X%2.2X%2.2X%2.2X) doesn't match the one it carries "
              "(%2.2X%2.2X%2.2X%2.2X): the package is damaged",
              computed[0], computed[1], computed[2], computed[3], carried[0], carried[1], carried[2], carried[3]);
    return flash::kPackageDamaged;
  }
  // The first package that gets this far fixes the checksum for the lifetime of this object, so a
  // package swapped between an information call and Flash is refused.
  if (!checksumTaken_) {
    firstChecksum_ = package_.Checksum();
    checksumTaken_ = true;
    return flash::kOk;
  }
  if (firstChecksum_ != package_.Checksum()) {
    log_->Log(kComponent, "Checksum of provided pck file doesn't match previous");
    return flash::kPackageChanged;
  }
  return flash::kOk;
}

FfStatus CServices::ReadPackageFirmwareInfo(FirmwareInfo& record) {
  if (const FfStatus s = CheckPackageChecksum(); s != flash::kOk) return s;
  if (!package_.ReadIndex()) {
    log_->Log(kComponent, "could not read contents of pck file");
    return flash::kPackageUnreadable;
  }
  const CPckFile::Record* r = package_.RecordOfType(2);
  if (!r) r = package_.RecordOfType(10);
  if (!r) {
    log_->Log(kComponent, "No firmware main image found in pck file");
    return flash::kNoFirmwareImage;
  }
  flash::CopyField(record.raw, sizeof record.raw, std::string(r->name, strnlen(r->name, 112)));
  return flash::ParseRevisionLine(record);
}

FfStatus CServices::ReadPackageSoftwareInfo(FirmwareInfo& record) {
  if (const FfStatus s = CheckPackageChecksum(); s != flash::kOk) return s;
  if (!package_.ReadIndex()) return flash::kPackageUnreadable;
  const CPckFile::Record* r = package_.RecordOfType(12);
  if (!r) return flash::kNoSoftwareImage;
  flash::CopyField(record.raw, sizeof record.raw, std::string(r->name, strnlen(r->name, 112)));
  flash::CopyField(record.revision, sizeof record.revision, std::string(r->softwareText, strnlen(r->softwareText, 127)));
  // Not kOk even on success: this reader fills raw and revision only, and the flag tells the
  // caller that there is no time stamp.
  return flash::kInfoNoTimeStamp;
}

FfStatus CServices::CompareInfo(DWORD flags, const FirmwareInfo& device, const FirmwareInfo& package, int* order,
                                int* allowed) {
  FfStatus result = flash::kOk;
  int o = 0;
  if (flags & 1) {
    // Compared from index 5 down to 0; the first difference decides. If entry 5 is equal and entry
    // 4 is 7 in the package and 6 in the device, o becomes 1 and the lower entries are not looked
    // at.
    static constexpr int kFields[6] = {5, 4, 3, 2, 1, 0};
    for (int f : kFields) {
      if (package.timeStamp[f] != device.timeStamp[f]) {
        o = package.timeStamp[f] > device.timeStamp[f] ? 1 : -1;
        break;
      }
    }
  }
  if (flags & 4) {
    char d[129] = {}, p[129] = {};
    std::memcpy(d, device.revision, sizeof device.revision);
    std::memcpy(p, package.revision, sizeof package.revision);
    result = flash::CompareRevision(d, p, o);
  }
  if (order) *order = o;
  if (allowed) *allowed = 1;
  return result;
}

// Also loads the package index as a side effect, which CheckBootcode and ForceBootcodeUpgrade rely
// on for their lookups straight after.
bool CServices::HasBootParts() {
  package_.SetSource(packageData_, packageSize_);
  if (!package_.ReadIndex()) return false;
  return package_.SlotOfType(8) != CPckFile::kAbsent || package_.SlotOfType(10) != CPckFile::kAbsent;
}

FfStatus CServices::CheckBootcode(const FirmwareInfo& device, const FirmwareInfo&) {
  if (!HasBootParts()) return flash::kOk;
  char revision[129] = {};
  std::memcpy(revision, device.revision, sizeof device.revision);
  for (int part = 0; part < 15; ++part) {
    const CPckFile::Record* r = package_.RecordOfType(kPartTypes[part]);
    if (!r) continue;
    int order = 0;
    // The bit is set only when the comparison succeeds and order is 1, the device revision being
    // passed first as in CompareInfo. Bits already set stay set.
    if (flash::CompareRevision(revision, r->versionText, order) == flash::kOk && order == 1)
      info_.nandBitmask |= 1u << part;
  }
  bootcodeDecided = true;
  return flash::kOk;
}

FfStatus CServices::ForceBootcodeUpgrade(const FirmwareInfo&) {
  // Marks each listed part that is present, with no revision compared. bootcodeDecided is set even
  // without boot parts, unlike in CheckBootcode, which then returns early.
  if (HasBootParts()) {
    for (int part = 0; part < 15; ++part)
      if (package_.SlotOfType(kPartTypes[part]) != CPckFile::kAbsent) info_.nandBitmask |= 1u << part;
  }
  bootcodeDecided = true;
  return flash::kOk;
}

FfStatus CServices::ReadFlashStatus(DWORD* status) {
  BindPorts(flash::ApplicationPort(), flash::DiagnosticsPort());
  bool opened = false;
  const int mode = ProbeMode(opened);
  if (!opened) {
    log_->Log(kComponent, "Failed to open Com Port");
    return flash::kPortOpenFailed;
  }
  if (mode == 0) {
    log_->Log(kComponent, "Could not get current state");
    return flash::kModeUnknown;
  }
  if (mode != 4 && mode != 5) return flash::kModeUnknown;
  char answer[CAtCommands::kAnswerCapacity] = {};
  FfStatus result = flash::kOk;
  if (!at_.SendReceive("ate0\r", answer)) {
    result = flash::kDiagRoutingFailed;
  } else if (std::memset(answer, 0, sizeof answer), !at_.SendReceive("at_ostartstat\r", answer)) {
    result = flash::kPortNotOpened;
  } else if (const char* found = std::strstr(answer, "_OSTARTSTAT:"); !found) {
    result = flash::kStartStatNoPrefix;
  } else if (const char* colon = std::strchr(found, ':'); !colon) {
    result = flash::kStartStatNoColon;
  } else {
    // Skips the colon and the character after it, or stops at the closing NUL when the answer ends
    // there, so that the digit loop finds nothing and value stays 0.
    const char* p = std::strlen(colon) >= 2 ? colon + 2 : colon + std::strlen(colon);
    // The bound ends the loop before an overflow: the largest value that may still take a digit is
    // 429496728, which gives at most 4294967289 and fits 32 bits.
    unsigned long value = 0;
    while (*p >= '0' && *p <= '9' && value < 0xFFFFFFFFul / 10) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    if (status) *status = static_cast<DWORD>(value);
  }
  CloseBoth();
  return result;
}

FfStatus CServices::Prepare() {
  FfStatus result = flash::kOk;
  try {
    if (!engine_) {
      engine_ = std::make_unique<CFlashEngine>("CFlashEngine", info_);
    } else {
      // The engine used to keep the callback of its creation: a later call's
      // callback (and its user data, the caller's window) would be ignored.
      engine_->RefreshCallback(info_.callback, info_.userData);
    }
    CComPort* app = flash::ApplicationPort();
    CComPort* diag = flash::DiagnosticsPort();
    BindPorts(app, diag);
    if (diag) diag->SetTimeoutMode(2);
    // Sequences A and B need no engine work at this point; C and D run the engine's own Prepare. A
    // model without a sequence is refused, though the engine has been created by then.
    switch (SequenceOf(cardModel_)) {
      case 'C':
      case 'D': result = engine_->Prepare() ? flash::kOk : flash::kFailed; break;
      case 'A':
      case 'B': result = flash::kOk; break;
      default: result = flash::kModelNotSupported; break;
    }
  } catch (const flash::FlashFailure& failure) {
    result = failure.code;
  } catch (const std::bad_alloc&) {
    result = flash::kNoMemory;
  }
  CloseBoth();
  return result;
}

FfStatus CServices::Flash() {
  // Prepare must have run first, as only it creates the engine. The checksum is then tested before
  // the ports are touched, so a changed package is refused before a sequence starts.
  if (!engine_) return flash::kFailed;
  if (const FfStatus s = CheckPackageChecksum(); s != flash::kOk) return s;
  FfStatus result = flash::kOk;
  try {
    CComPort* app = flash::ApplicationPort();
    CComPort* diag = flash::DiagnosticsPort();
    BindPorts(app, diag);
    if (diag) diag->SetTimeoutMode(2);
    // SetPlatform leaves bootcode at 0, so it is raised here and handed over with Reconfigure;
    // both run flags must be set before that call.
    info_.firmware = true;
    info_.bootcode = 1;
    engine_->Reconfigure(info_);
    engine_->ApplyPresentParts();
    bool ok = false;
    switch (SequenceOf(cardModel_)) {
      case 'A': ok = engine_->FlashSequenceA(); break;
      case 'B': ok = engine_->FlashSequenceB(); break;
      case 'C': ok = engine_->FlashSequenceC(); break;
      case 'D': ok = engine_->FlashSequenceD(); break;
      // This return bypasses the shared CloseBoth at the end, so the ports are closed here.
      default: CloseBoth(); return flash::kModelNotSupported;
    }
    result = ok ? flash::kOk : flash::kFailed;
  } catch (const flash::FlashFailure& failure) {
    result = failure.code;
  } catch (const std::bad_alloc&) {
    result = flash::kNoMemory;
  }
  CloseBoth();
  return result;
}
