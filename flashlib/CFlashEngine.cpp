/*
 * Drives a modem through a flashing run: finds its mode, moves it into download mode, loads a
 * preloader, streams the package's images and resets it. The sequences and Prepare are the entry
 * points; they share the step methods, and a step relies on the mode that the one before it left
 * behind. Images come from images_ and go out through dmss_ until the preloader has started, then
 * through streaming_, while diagnostics_ probes the mode. Fatal conditions leave through Fail as
 * an exception, so plain return values carry just the outcomes that a calling method handles
 * itself.
 */
#include "flashlib/CFlashEngine.h"

#include <cstdio>

#include "flashlib/CErrorLog.h"

namespace {

constexpr const char* kComponent = "CFlashEngine";

// Open type and header image type of each written part (parts 1..14).
struct PartInfo {
  int openType;  // -1: the storage open type
  // -1 when the part is opened without a header. WritePart tests only the sign; it fetches the
  // header by the part's image type, not by this number.
  int headerType;
};
// Maps a part number to what the open request carries, which often differs: part 5 opens as type 4
// with a header, part 7 as type 5. Unlisted parts get open type 0 and no header.
PartInfo PartOf(int part) {
  switch (part) {
    case 1: return {1, -1};
    case 2: return {2, -1};
    case 3: return {3, -1};
    case 5: return {4, 7};
    case 7: return {5, 9};
    case 8: return {-1, -1};
    case 10: return {10, 13};
    case 12: return {6, 15};
    case 14: return {241, 17};
    default: return {0, -1};
  }
}

// Concatenated bytes of an image chain.
std::vector<BYTE> Bytes(const CSegmentBlock* first) {
  std::vector<BYTE> out;
  // Only validLength bytes of a block count, so unused space at its end is left out. A null chain
  // gives an empty vector.
  for (const CSegmentBlock* b = first; b; b = b->next.get()) out.insert(out.end(), b->data.begin(), b->data.begin() + b->validLength);
  return out;
}

}  // namespace

CFlashEngine::CFlashEngine(const char* component, const CDeviceInfo& config)
    : config_(config), log_(CErrorLog::Instance()), component_(component ? component : kComponent) {
  if (log_) log_->SetCallback(config_.callback, config_.userData);
  images_.SetPackage(config_.packageData, config_.packageSize);
}

// The ports are reached through the flash functions and are not members, so they have to be
// released explicitly here.
CFlashEngine::~CFlashEngine() { flash::ReleasePorts(); }

// A configuration without package data keeps the package already in use; with data, the new
// package replaces it in images_ as well. The results of the previous run are cleared in both
// cases.
void CFlashEngine::Reconfigure(const CDeviceInfo& config) {
  // Saved before the assignment below overwrites them. Pointer and size are restored as a pair,
  // because images_ still works on the old package.
  const BYTE* oldData = config_.packageData;
  const DWORD oldSize = config_.packageSize;
  config_ = config;
  if (config_.packageData == nullptr) {
    config_.packageData = oldData;
    config_.packageSize = oldSize;
  } else {
    images_.SetPackage(config_.packageData, config_.packageSize);
  }
  if (log_) log_->SetCallback(config_.callback, config_.userData);
  bootcodeNeeded_ = false;
  bootBlock_.clear();
}

void CFlashEngine::RefreshCallback(FfNotifyCallback callback, void* userData) {
  config_.callback = callback;
  config_.userData = userData;
  if (log_) log_->SetCallback(callback, userData);
}

// Narrows the requested parts to those the package holds: a mask of 0x106 with 0x006 present
// becomes 0x006. The removed bits stay lost until the next Reconfigure, so the package must be set
// before this runs.
void CFlashEngine::ApplyPresentParts() {
  DWORD present = 0;
  images_.PresentParts(present);
  config_.nandBitmask &= present;
  // The log gets the narrowed mask, so parts that will not be written carry no weight.
  if (log_) log_->SetWeights(config_.nandBitmask);
}

// Does not return, which lets callers use a pointer or a mode right after a failed check without
// another branch. Return statements placed after a call to it are never reached.
void CFlashEngine::Fail(FfStatus code, const char* message, const char* component) {
  if (log_) log_->Error(code, message, component);
  // Error raises in callback mode, which the engine always runs in; without a
  // log object the failure still ends the run.
  throw flash::FlashFailure{code};
}

CComPort& CFlashEngine::Diag() {
  CComPort* port = flash::DiagnosticsPort();
  if (port == nullptr) Fail(flash::kNoMemory, "new failed", kComponent);
  return *port;
}

// --- steps ---

int CFlashEngine::GetState() {
  // The direct probe comes first; the AT commands below are needed only when the diagnostics
  // interface gives no answer.
  if (!Diag().Open(115200)) Fail(flash::kPortOpenFailed, "Failed to open Com Port", kComponent);
  int mode = diagnostics_.Checkstate();
  if (mode != kModeNone) return mode;
  CComPort* app = flash::ApplicationPort();
  // FlashSequenceC suppresses AT commands before it calls this method, so there a silent
  // diagnostics port ends the run instead of being rerouted.
  if (app && app->IsAtSuppressed())
    Fail(flash::kPortOpenFailed,
                "Can't reach Diagnostics interface over the given port and no APP port is available...", kComponent);
  log_->Notify(0, "Diagnostics Interface not available yet, gone set it right with _OPOS", kComponent);
  char answer[CAtCommands::kAnswerCapacity] = {};
  // The platform name, compared without regard to ASCII case, decides how the diagnostics port is
  // routed: KORVU over USB, any other over MMAP.
  if (config_.platform.CompareNoCase(u"KORVU") == 0) {
    if (at_.SetDiagOverUsb(answer))
      log_->Notify(0, "Diag set to USB", kComponent);
    else
      Fail(flash::kDiagRoutingFailed, "Failed to set Diag Port over USB", kComponent);
  } else {
    if (at_.SetDiagOverMmap(answer))
      log_->Notify(0, "Diag set to Mmap", kComponent);
    else
      Fail(flash::kDiagRoutingFailed, "Failed to set Diag Port over MMAP", kComponent);
  }
  at_.LoopOff(answer);
  // The second probe settles the result. It may still be kModeNone, which the callers turn into
  // their own failure.
  return diagnostics_.Checkstate();
}

void CFlashEngine::EnterDownloadMode() {
  log_->Notify(0, "Set Into Download Mode", kComponent);
  // The unit has to be offline before it is asked to go to download mode, so a refusal here stops
  // the run before that request.
  if (!diagnostics_.SetOffline()) Fail(flash::kOfflineFailed, "Error setting unit offline", kComponent);
  if (!diagnostics_.gotoDload()) Fail(flash::kWrongMode, "Error going to dload", kComponent);
}

// Acts only on a device in diagnostics online mode and otherwise returns the mode it found. With
// reenumerate set, an online device makes the call end in an exception; without it, the method
// waits for the device and returns kModePreloader or fails.
int CFlashEngine::goToDload(bool reenumerate) {
  static constexpr const char* kStep = "goToDload";
  const int mode = diagnostics_.Checkstate();
  if (mode != kModeDiagOnline) return mode;
  // Sent before the switch, so the caller hears of the coming re-enumeration while the device is
  // still present.
  if (reenumerate) log_->CallCallback(11, 0);
  EnterDownloadMode();
  if (!Diag().Close()) Fail(flash::kWrongMode, "Failed to get into download mode", kStep);
  // This is the expected end of the first call, not an error of the device: the code tells the
  // caller to call again once the device is back.
  if (reenumerate) Fail(flash::kReenumerate, "Device will re-enumerate now", kStep);
  log_->Notify(2, "Let's go to the bootblock", kStep);
  // Gives the device three seconds to restart before the port is reopened. With the four retries
  // below, the fixed waits add up to 3000 + 4 * 1000 = 7000 ms, besides the time Checkstate takes.
  flash::Delay(3000);
  if (!Diag().Open(115200)) Fail(flash::kPortOpenFailed, "Failed to get into download mode", kStep);
  if (diagnostics_.Checkstate() == kModePreloader) return kModePreloader;
  for (int retry = 0; retry < 4; ++retry) {
    Diag().Close();
    log_->Notify(9, "State wrong, retry poll!", kStep);
    flash::Delay(1000);
    if (!Diag().Open(115200)) Fail(flash::kPortOpenFailed, "Failed to get into download mode", kStep);
    if (diagnostics_.Checkstate() == kModePreloader) return kModePreloader;
  }
  Fail(flash::kWrongMode, "Failed to get into download mode", kStep);
  return kModeNone;
}

void CFlashEngine::LeaveOnlineMode(WORD nvItem, bool reenumerate) {
  // A backup in progress has to finish first, since the steps below take the unit offline.
  diagnostics_.WaitForBackupIdle();
  BYTE record[CSDI::kNvRecordSize] = {};
  record[0] = 0x26;
  // The item number follows the command byte, low byte first: 0x1F42 is stored as 0x42, 0x1F.
  record[1] = static_cast<BYTE>(nvItem);
  record[2] = static_cast<BYTE>(nvItem >> 8);
  // Zero means the item was read. The serial number is only logged, so a failed read does not stop
  // the run.
  if (diagnostics_.ReadNvItem(record) == 0) {
    char serial[21] = {};
    // The text starts after the three request bytes. Twenty characters are copied into 21, so the
    // last one stays NUL and ends the string.
    for (int i = 0; i < 20; ++i) serial[i] = static_cast<char>(record[3 + i]);
    log_->Log(kComponent, "Serial Number: %s", serial);
  }
  log_->Notify(2, "Let's go to the bootblock", kComponent);
  if (goToDload(reenumerate) != kModePreloader)
    Fail(flash::kWrongMode, "Datacard not found in online or download mode", kComponent);
}

// The parameter request is mandatory, but the version is information only: after 11 attempts
// without an answer the run goes on and bootBlock_ stays empty.
void CFlashEngine::ReadBootBlockVersion() {
  if (!dmss_.DoParameterRequest()) Fail(flash::kPreloaderFailed, "Failed Getting Parameters", kComponent);
  log_->Notify(5, "Requesting bootcode version", kComponent);
  std::string text;
  bool got = false;
  for (int attempt = 0; attempt < 11 && !got; ++attempt) {
    dmss_.DoVersionRequest();
    got = dmss_.GetVersionResponse(text);
  }
  if (!got) return;
  // A text beginning with UZ is shown under a fixed name. Otherwise the first nine characters are
  // used, or fewer when the answer is shorter.
  if (text.size() >= 2 && text[0] == 'U' && text[1] == 'Z')
    bootBlock_ = "Current Boot Block: BOOT V.1";
  else
    bootBlock_ = "Current Boot Block: " + text.substr(0, 9);
  log_->Notify(0, bootBlock_.c_str(), kComponent);
}

// Sends the preloader and starts it at its load address. The device must already be in preloader
// mode with its parameters requested, which each sequence does just before.
void CFlashEngine::LoadPreloader() {
  log_->Notify(0, "Load PreLoader", kComponent);
  log_->Notify(3, "Download PreLoader", kComponent);
  const CDataProvider::Image* preloader = images_.GetPreloader();
  if (preloader == nullptr || !dmss_.SetImage(preloader->first.get()))
    Fail(flash::kNoPreloaderImage, "Failed Loading Preloader Hex File", kComponent);
  dmss_.SetBlockCount(static_cast<DWORD>(preloader->blocks));
  // The whole image has to be on the device before the start request below can name its address.
  if (!dmss_.WriteImage())
    Fail(flash::kPreloaderFailed, "Failed Loading Preloader Hex File towards Datacard", kComponent);
  log_->Notify(4, "Start PreLoader", kComponent);
  for (int attempt = 0; attempt < 11; ++attempt) {
    // An attempt counts only when the request went out and was acknowledged; a failure of either
    // uses up one of the 11 tries.
    if (dmss_.DoGo(preloader->loadAddress) && dmss_.DoGetAck()) return;
  }
  Fail(flash::kPreloaderFailed, "Failed to load in preloader", kComponent);
}

// The started preloader takes over the connection, so the port is closed, left alone for three
// seconds and reopened at the given speed. The mode check then proves that the new program
// answers.
void CFlashEngine::EnterProgrammerMode(DWORD baud) {
  if (!Diag().Close()) Fail(flash::kPortFailed, "Failed to close com port", kComponent);
  flash::Delay(3000);
  if (!Diag().Open(baud)) Fail(flash::kPortOpenFailed, "Failed to open com port...", kComponent);
  if (diagnostics_.Checkstate() != kModeFirmware)
    Fail(flash::kWrongMode, "Datacard not found in correct mode", kComponent);
}

// Returns 2 when the bootcode is current and 0 otherwise. An unanswered query also gives 0, so
// FlashSequenceA treats an unknown bootcode like an outdated one.
int CFlashEngine::CheckBootcode() {
  for (int attempt = 0; attempt < 5 && !streaming_.DoHelloV2(); ++attempt) {
  }
  bool upToDate = false;
  if (streaming_.DoCheckBootcode(upToDate) && upToDate) {
    log_->Log("CheckBootcode", "bootcode up to date");
    return 2;
  }
  log_->Log("CheckBootcode", "bootcode not available");
  return 0;
}

bool CFlashEngine::WriteBootcode() {
  log_->Notify(0, "Load Bootcode", kComponent);
  log_->Notify(6, "Start Bootcode Download", kComponent);
  const CDataProvider::Image* image = images_.GetImage(1);
  // An entry without blocks is refused like a missing one, because there would be nothing to
  // stream.
  if (image == nullptr || image->first == nullptr)
    Fail(flash::kNoBootcodeImage, "No Bootcode available to flash, could be that you are using a binary image?",
                kComponent);
  streaming_.SetBlockCount(static_cast<DWORD>(image->blocks));
  streaming_.SetImage(image->first.get());
  streaming_.SetSection(18);
  bool hello = false;
  // Streaming starts only after an answered hello; five unanswered ones end the run.
  for (int attempt = 0; attempt < 5 && !hello; ++attempt) hello = streaming_.DoHelloV2();
  if (!hello) Fail(flash::kNoResponse, "Failed Getting Hello Response", kComponent);
  return streaming_.StreamImage();
}

bool CFlashEngine::WriteFirmware() {
  log_->Notify(0, "Load Firmware", kComponent);
  const CDataProvider::Image* image = images_.GetImage(2);
  if (image == nullptr || image->first == nullptr)
    Fail(flash::kNoMainImage, "No maincode file available to flash", kComponent);
  streaming_.SetBlockCount(static_cast<DWORD>(image->blocks));
  streaming_.SetImage(image->first.get());
  streaming_.SetSection(16);
  bool hello = false;
  for (int attempt = 0; attempt < 5 && !hello; ++attempt) hello = streaming_.DoHelloV2();
  if (!hello) Fail(flash::kNoResponse, "Failed Getting Hello Response", kComponent);
  // A broken transfer returns at once, as a write check makes sense only for a complete image.
  if (!streaming_.StreamImage()) return false;
  streaming_.DoWriteCheck();
  const bool ack = streaming_.GetWriteCheckAck();
  // The pause applies whether or not the check was acknowledged. After a success FlashSequenceA
  // adds its own 2000 ms, so four seconds pass before the reset.
  flash::Delay(2000);
  return ack;
}

// Returns 0 when the device accepts the table, -2 when the package has none and 255 when the
// request could not be sent. Each other answer ends the run here, so WritePartitioned has just
// these three to tell apart.
int CFlashEngine::CheckPartitionTable() {
  const CDataProvider::Image* table = images_.GetImage(3);
  if (table == nullptr) {
    log_->Log(kComponent, "No partition table file available");
    return -2;
  }
  const std::vector<BYTE> bytes = Bytes(table->first.get());
  if (!streaming_.DoPartitionTable(0, bytes.data(), static_cast<DWORD>(bytes.size()))) return 255;
  switch (streaming_.GetPartitionResponse()) {
    case 0: return 0;
    case 1: Fail(flash::kPartitionDiffers, "partition differs", kComponent); break;
    case -1: Fail(flash::kNoResponse, "Failed Getting Partition checked", kComponent); break;
    case 3: Fail(flash::kPartitionEraseFailed, "partition erase failed", kComponent); break;
    default: Fail(flash::kPartitionNotRecognised, "partition not recognised", kComponent); break;
  }
  return -1;
}

// Writes one part as open, stream, close. False means that a transfer step failed and the caller
// ends the run; a missing image or a refused open raises its own code here.
bool CFlashEngine::WritePart(int part) {
  log_->Notify(0, "Load part", kComponent);
  const int type = flash::ImageTypeOfPart(part);
  const PartInfo info = PartOf(part);
  const CDataProvider::Image* image = images_.GetImage(type);
  if (image == nullptr) {
    // A missing software image used to end the run with code 0, reporting
    // success while the remaining parts and the reset were skipped.
    Fail(part == 8 ? flash::kStorageMissing : flash::kPartMissing,
                part == 8 ? "Storage not available" : "Part not available to flash", kComponent);
    return false;
  }
  std::vector<BYTE> header;
  if (info.headerType >= 0) {
    const CDataProvider::Image* h = images_.GetHeaderImage(type);
    // A header missing from the package is not an error at this point: the open request goes out
    // with an empty payload and the device's answer decides.
    if (h) header = Bytes(h->first.get());
  }
  streaming_.SetBlockCount(static_cast<DWORD>(image->blocks));
  streaming_.SetImage(image->first.get());
  streaming_.SetSection(part);
  // Part 8 has no fixed open type, so it comes from the configuration.
  const int openType = info.openType < 0 ? config_.storageOpenType : info.openType;
  if (!streaming_.DoOpenMultiImage(static_cast<BYTE>(openType), header.data(), static_cast<DWORD>(header.size())))
    return false;
  // Only answer 0 lets data follow; the other answers are told apart just to report the reason.
  switch (streaming_.GetOpenMultiImageResponse()) {
    case 0: break;
    case 1: Fail(flash::kOpenRefused, " payload length exceeded", kComponent); return false;
    case 2: Fail(flash::kOpenRefused, " no payload expected", kComponent); return false;
    case 3: Fail(flash::kOpenRefused, "payload required", kComponent); return false;
    case 4: Fail(flash::kOpenRefused, "Write protected", kComponent); return false;
    case -1: Fail(flash::kNoResponse, "Failed Getting Partition open", kComponent); return false;
    default: Fail(flash::kOpenRefused, "open refused", kComponent); return false;
  }
  // An image without blocks counts as streamed, so the part is opened and closed with no data
  // between. The close is sent only after a successful stream.
  const bool streamed = image->first == nullptr ? true : streaming_.StreamImage();
  return streamed && streaming_.DoClose() && streaming_.GetCloseAck();
}

// Common tail of sequences B, C and D, entered with the device in firmware mode. The hello and the
// acknowledged security mode must come before the table check, and that before any part is opened.
bool CFlashEngine::WritePartitioned(DWORD skip) {
  bool hello = false;
  for (int attempt = 0; attempt < 5 && !hello; ++attempt) hello = streaming_.DoHelloV3();
  if (!hello) Fail(flash::kNoResponse, "Failed Getting Hello Response", kComponent);
  if (!streaming_.DoSecurityMode() || !streaming_.GetSecurityModeAck()) return false;
  const int table = CheckPartitionTable();
  if (table == 255) Fail(flash::kNoResponse, "Failed to check partition table", kComponent);
  log_->Notify(7, "Start Download", kComponent);
  if (table == 0) {
    for (int part = 0; part < 15; ++part) {
      // A part is written when its bit is set in nandBitmask and clear in skip, in ascending
      // order. With nandBitmask 0x126, sequence B writes parts 1, 2, 5 and 8, while C and D leave
      // out part 1.
      if ((skip & (1u << part)) || !(config_.nandBitmask & (1u << part))) continue;
      if (!WritePart(part)) Fail(flash::kImageWriteFailed, "Failed to flash firmware...", kComponent);
    }
  } else if (config_.nandBitmask & 0x100) {
    // Reached only when the package has no partition table. Part 8, whose bit is 0x100, is then
    // the one part that may be written.
    if (!WritePart(8)) Fail(flash::kImageWriteFailed, "Failed to flash firmware...", kComponent);
  }
  return Finish();
}

// Either returns true or raises a code. The reset acknowledgement has to be read before the port
// is closed.
bool CFlashEngine::Finish() {
  log_->CallCallback(10, 0);
  streaming_.DoReset();
  if (!streaming_.GetResetAck()) Fail(flash::kPortFailed, "Failed to get reset Ack", kComponent);
  if (!Diag().Close()) Fail(flash::kPortFailed, "Failed to close com port", kComponent);
  return true;
}

// --- sequences ---

namespace {
// Parts never written as parts of their own: 0 (partition table) and the
// header parts 4, 6, 9, 11, 13, and 14.
constexpr DWORD kSkipB = (1u << 0) | (1u << 4) | (1u << 6) | (1u << 9) | (1u << 11) | (1u << 13) | (1u << 14);
// Adds part 1 to the skipped ones, turning 0x6A51 into 0x6A53; parts 2, 3, 5, 7, 8, 10 and 12
// remain.
constexpr DWORD kSkipCD = kSkipB | (1u << 1);
}  // namespace

bool CFlashEngine::FlashSequenceA() {
  log_->Notify(1, "Flashing Started", kComponent);
  int mode = GetState();
  if (mode == kModeNone) Fail(flash::kPortOpenFailed, "Could not get current state", kComponent);
  if (mode == kModeDiagOnline) {
    LeaveOnlineMode(0x1F42, false);
    // LeaveOnlineMode returns only once the device is in preloader mode, so the mode need not be
    // probed again.
    mode = kModePreloader;
  }
  if (mode != kModePreloader) Fail(flash::kWrongMode, "Datacard not found in online or download mode", kComponent);
  ReadBootBlockVersion();
  LoadPreloader();
  EnterProgrammerMode(460800);
  // Bootcode that is not current blocks the firmware: it is either written first, when the
  // configuration allows it, or the run ends.
  if (CheckBootcode() == 0) {
    bootcodeNeeded_ = true;
    if (config_.bootcode) {
      if (!WriteBootcode()) Fail(flash::kBootcodeWriteFailed, "Failed to flash bootcode...", kComponent);
      flash::Delay(2000);
    } else {
      Fail(flash::kBootcodeNotAllowed, "No bootcode available", kComponent);
    }
  }
  log_->Notify(7, "Start Download", kComponent);
  if (config_.firmware) {
    if (!WriteFirmware()) Fail(flash::kImageWriteFailed, "Failed to flash firmware...", kComponent);
    flash::Delay(2000);
  }
  return Finish();
}

bool CFlashEngine::FlashSequenceB() {
  log_->Notify(1, "Flashing Started", kComponent);
  int mode = GetState();
  if (mode == kModeNone) Fail(flash::kPortOpenFailed, "Could not get current state", kComponent);
  if (mode == kModeDiagOnline) {
    LeaveOnlineMode(0x1F42, false);
    mode = kModePreloader;
  }
  if (mode != kModePreloader) Fail(flash::kWrongMode, "Datacard not found in online or download mode", kComponent);
  // Requested directly because this sequence skips ReadBootBlockVersion, which makes the request
  // in sequence A.
  if (!dmss_.DoParameterRequest()) Fail(flash::kPreloaderFailed, "Failed Getting Parameters", kComponent);
  LoadPreloader();
  EnterProgrammerMode(460800);
  return WritePartitioned(kSkipB);
}

bool CFlashEngine::FlashSequenceD() {
  log_->Notify(1, "Flashing Started", kComponent);
  int mode = GetState();
  if (mode == kModeNone) Fail(flash::kPortOpenFailed, "Could not get current state", kComponent);
  if (mode == kModeDiagOnline) {
    LeaveOnlineMode(0x6D62, true);  // ends the call with 0x10000003
    // Reached when the fresh probe in goToDload already finds preloader mode; the sequence then
    // continues within the same call.
    mode = kModePreloader;
  }
  if (mode != kModePreloader) Fail(flash::kWrongMode, "Datacard not found in online or download mode", kComponent);
  if (!dmss_.DoParameterRequest()) Fail(flash::kPreloaderFailed, "Failed Getting Parameters", kComponent);
  LoadPreloader();
  EnterProgrammerMode(460800);
  return WritePartitioned(kSkipCD);
}

// Does one stage per call, chosen by the mode found: preloader mode loads the preloader and asks
// to be called again, firmware mode writes the parts. A device still online is left untouched and
// reported as success; Prepare is what moves it on.
bool CFlashEngine::FlashSequenceC() {
  log_->Notify(1, "Flashing Started", kComponent);
  // AT commands stay suppressed only for this call: a failure that ends the
  // call must not leave later readers parsing answers that were never asked for.
  struct AllowAtOnExit {
    ~AllowAtOnExit() {
      if (CComPort* app = flash::ExistingApplicationPort()) app->AllowAt();
    }
  } allowAt;
  // Must precede GetState, which checks this flag before it falls back to AT commands.
  if (CComPort* app = flash::ApplicationPort()) app->SuppressAt();
  const int mode = GetState();
  if (mode == kModeNone) Fail(flash::kPortOpenFailed, "Could not get current state", kComponent);
  if (mode == kModeDiagOnline) return true;
  if (mode == kModePreloader) {
    if (!dmss_.DoParameterRequest()) Fail(flash::kPreloaderFailed, "Failed Getting Parameters", kComponent);
    LoadPreloader();
    // The port is given up before the caller is told, because the device is about to leave the
    // bus.
    if (!Diag().Close()) Fail(flash::kPortFailed, "Failed to close com port", kComponent);
    log_->CallCallback(11, 0);
    Fail(flash::kReenumerate, "Device will re-enumerate now", kComponent);
    return false;
  }
  if (diagnostics_.Checkstate() != kModeFirmware)
    Fail(flash::kWrongMode, "Datacard not found in correct mode", kComponent);
  return WritePartitioned(kSkipCD);
}

// Moves an online device towards download mode and leaves any other mode as it is. For an online
// device the usual end is the kReenumerate exception from goToDload, not the return below.
bool CFlashEngine::Prepare() {
  log_->Notify(1, "Prepare Started", kComponent);
  const int mode = GetState();
  if (mode == kModeNone) Fail(flash::kPortOpenFailed, "Could not get current state", kComponent);
  if (mode != kModeDiagOnline) return true;
  diagnostics_.WaitForBackupIdle();
  log_->Notify(2, "Let's go to the bootblock", kComponent);
  goToDload(true);
  return true;
}
