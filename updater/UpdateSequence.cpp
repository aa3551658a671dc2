/*
 * Carries out an update of the modem and then applies its settings. UpdateFirmware stops the
 * detection service, prepares and flashes the device, waits for its return, and finally runs the
 * post-flash lines; without anything to flash it goes straight to the settings. The lines must be
 * in PostFlashCommands before that, in the form ParsePostFlashing produces, and each is either an
 * AT command or a diagnostic one. Port names can change whenever the device re-enumerates, so the
 * card record is copied afresh after each such point. On an early exit, local guard objects
 * restart the service and release the hold on sleep.
 */
#include "updater/UpdateSequence.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/CodePage.h"
#include "platform/core/Format.h"
#include "platform/core/WinError.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "updater/CPort.h"
#include "updater/DeviceAccess.h"
#include "updater/Resources.h"
#include "updater/Seams.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

// The status by which a flashing step asks to be run again once the device has come back;
// WithReenumeration consumes it.
constexpr DWORD kReenumerate = 0x10000003;

// Zero and values with the top bit set pass unchanged; a plain system error is wrapped, so 5
// becomes 0x80070005.
DWORD HresultForm(DWORD error) {
  return static_cast<LONG>(error) <= 0 ? error : ((error & 0xFFFF) | 0x80070000u);
}

// Works per UTF-16 unit: each one outside ASCII becomes a question mark, so a surrogate pair
// yields two.
std::string Narrow(const CString& text) {
  std::string out;
  for (char16_t c : text.View()) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Blocks the calling thread for 64 ms a step, even without a page. From 0 to 48 makes 13 steps,
// about 0.8 seconds.
void MoveProgress(HWND page, int from, int to) {
  for (int position = from; position <= to; position += 4) {
    if (UiApi* ui = Ui(); ui != nullptr && page != nullptr) ui->SetProgress(page, position);
    Sleep(64);
  }
}

void SetProgress(HWND page, int position) {
  if (UiApi* ui = Ui(); ui != nullptr && page != nullptr) ui->SetProgress(page, position);
}

// Starts the detection service again when the sequence leaves early.
class ServiceRestart {
 public:
  void Arm() { armed_ = true; }
  void Disarm() { armed_ = false; }
  // Runs on each return taken while armed. A failed start can only be logged, since the sequence's
  // result is already settled.
  ~ServiceRestart() {
    if (!armed_) return;
    DWORD error = 0;
    BOOL started = ControlServiceByName(u"rododedozu", true, error);
    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Starting of RoDodedoZu  suceeded = %d.", started);
    if (!started) XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Starting of RoDodedoZu failed because: %d.", error);
  }

 private:
  bool armed_ = false;
};

// Holds off the system's sleep and shutdown while it lives: the modem must
// not lose its power halfway through. Without logind the update goes on.
class SleepHold {
 public:
  SleepHold() {
    std::string error;
    held_ = System().HoldOffSleep(error);
    if (held_) {
      XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: sleep and shutdown are held off during the update.");
    } else {
      XLogEx(XLOG_WARNING, u"CFlashServices::UpdateFirmware: sleep and shutdown cannot be held off (%S); going on.",
             error.c_str());
    }
  }
  ~SleepHold() {
    if (held_) System().AllowSleep();
  }
  // A copy would release the same hold a second time.
  SleepHold(const SleepHold&) = delete;
  SleepHold& operator=(const SleepHold&) = delete;

 private:
  bool held_ = false;
};

// Calls `step` while the device re-enumerates, waiting for it each time.
template <typename Step>
DWORD WithReenumeration(VkCardInfo& card, Step step) {
  // The step runs at most kMaxReenumerations times: with a limit of 3, the third request to
  // re-enumerate ends in kErrNoDevice. Any other status, success included, goes straight back to
  // the caller.
  for (int round = 0;; ++round) {
    // The card's earlier starts (detection, a notice on the way) are not the
    // return this step may cause.
    ForgetDeviceAppeared();
    DWORD status = step(card);
    if (status != kReenumerate) return status;
    if (round + 1 >= kMaxReenumerations) {
      // A device that keeps re-enumerating would keep the page (and the
      // modem) busy for ever.
      XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware: the device re-enumerated %d times; giving up.", round + 1);
      return kErrNoDevice;
    }
    if (DWORD wait = WaitForDevice(60000); wait != 0) return wait;
    // The pause comes before the copy, so the names are those in force 15 seconds after the
    // device's return. `card` is the caller's own record, so later steps see the new names as
    // well.
    Sleep(15000);
    card = VkHelper().CopyCard();  // the ports may have new names
  }
}

}  // namespace

// Shared by reference and without a lock: the list must not change while UpdateFirmware is walking
// through it.
std::vector<CString>& PostFlashCommands() {
  static std::vector<CString> lines;
  return lines;
}

CString HexBytes(const BYTE* bytes, DWORD length) {
  CString text;
  for (DWORD i = 0; i < length; ++i) text.AppendFormat(i ? u" %02x" : u"%02x", bytes[i]);
  return text;
}

// Reads little-endian UTF-16 text after skipping the first two bytes, whatever they hold, and
// appends to `lines`. The limit of 1000 therefore includes entries that were already there.
DWORD ParsePostFlashing(const BYTE* data, DWORD size, std::vector<CString>& lines) {
  DWORD position = 2;
  while (position < size && lines.size() < 1000) {
    // Rounded down to whole characters. A single byte left at the end gives 0 and stops the loop,
    // which otherwise would not advance.
    DWORD bytes = std::min<DWORD>(1024, size - position) & ~1u;
    if (bytes == 0) break;
    std::u16string chunk(bytes / 2, u'\0');
    for (DWORD i = 0; i < bytes / 2; ++i)
      chunk[i] = static_cast<char16_t>(data[position + 2 * i] | (data[position + 2 * i + 1] << 8));
    std::size_t end = chunk.find(u"\r\n");
    if (end != std::u16string::npos) {
      chunk.resize(end);
      // Two bytes per character plus four for the line break: a one-character line at position 2
      // moves it to 2 + 2 + 4 = 8.
      position += static_cast<DWORD>(end * 2 + 4);
    } else {
      position += bytes;
    }
    CString line(chunk);
    line.TrimRight();
    // A blank line ends the list, so an unused slot in the middle has to be written as "-", which
    // DoPostFlashingCustomization skips.
    if (line.IsEmpty()) break;
    lines.push_back(line);
  }
  return 0;
}

namespace {

// `fields` is the count from swscanf, which is negative for an empty line; that fails here too.
DWORD CheckFields(int fields, const CString& type) {
  if (fields < 4) {
    XLogEx(XLOG_DETAIL, u"CFlashServices::ParseCustomATCommand: Can not parse custom post flashing command string!");
    return kErrPfcFields;
  }
  CString upper = type;
  upper.MakeUpper();
  if (upper != u"A" && upper != u"D") {
    XLogEx(XLOG_DETAIL, u"CFlashServices::ParseCustomATCommand: This is not command descriptor!");
    return kErrPfcType;
  }
  return 0;
}

}  // namespace

// Fields are separated by white space, so a blank inside one is written as a bar and put back by
// the caller. "A AT OK 5" gives type A, command AT, expected answer OK and wait 5. The outputs are
// written even when an error is returned, and `wait` keeps its old value if the fourth field is no
// number.
DWORD ParseCustomATCommand(const CString& line, CString& type, CString& field2, CString& field3, int& wait) {
  // Each buffer is one character longer than the width in the format, for the terminator.
  std::u16string t(65, u'\0'), f2(1025, u'\0'), f3(1025, u'\0');
  int fields = swscanf(line, u"%64s %1024s %1024s %d", t.data(), f2.data(), f3.data(), &wait);
  type = t.c_str();
  field2 = f2.c_str();
  field3 = f3.c_str();
  return CheckFields(fields, type);
}

// The same split with the fourth field kept as text, for the comma-separated values of a
// diagnostic line.
DWORD ParseCustomATCommand(const CString& line, CString& type, CString& field2, CString& field3, CString& data) {
  std::u16string t(65, u'\0'), f2(1025, u'\0'), f3(1025, u'\0'), d(1025, u'\0');
  int fields = swscanf(line, u"%64s %1024s %1024s %1024s", t.data(), f2.data(), f3.data(), d.data());
  type = t.c_str();
  field2 = f2.c_str();
  field3 = f3.c_str();
  data = d.c_str();
  return CheckFields(fields, type);
}

// The layout is one command byte, the item number with its low byte first, then the data, padded
// with zeros. WRITE of item 300 with the value 1 starts 27 2c 01 01. Only the low 16 bits of the
// item and the low 8 of each value are sent.
std::vector<BYTE> BuildNvRequest(const CString& op, DWORD item, const std::vector<int>& data) {
  std::vector<BYTE> request(133, 0);
  CString upper = op;
  upper.MakeUpper();
  request[0] = upper == u"READ" ? 0x26 : upper == u"WRITE" ? 0x27 : 0;
  request[1] = static_cast<BYTE>(item & 0xFF);
  request[2] = static_cast<BYTE>((item >> 8) & 0xFF);
  for (std::size_t i = 0; i < data.size() && i < 130; ++i) request[3 + i] = static_cast<BYTE>(data[i]);
  return request;
}

// A valid answer repeats the command byte of its request, which tells it from an unrelated packet.
DWORD CheckDiagResponse(BYTE command, const BYTE* answer, DWORD length) {
  if (length == 0 || answer[0] != command) {
    XLogEx(XLOG_ERROR,
           u"CFlashServices::CheckDiagResponse: Operation on NV item failed. Failed to read response. Error = %x.",
           HresultForm(XGetLastError()));
    return kErrNvItem;
  }
  // The status is byte 131 of the NV answer; a shorter answer has none.
  if (length < 132) {
    XLogEx(XLOG_ERROR, u"CFlashServices::CheckDiagResponse: answer of %d bytes has no NV status.", length);
    return kErrNvItem;
  }
  static const char16_t* const kTexts[] = {
      nullptr,
      u"Internal DMSS use",
      u"Unrecognizable command",
      u"NV memory is full",
      u"Command failed",
      u"Variable was not active (never written)",
      u"Bad parameter in command block",
      u"Item was read only",
      u"Item not defined for this target",
      u"Free memory exhausted",
      u"Internal use",
  };
  BYTE status = answer[131];
  // The table covers 0 to 10, with no text for 0, which is success. The bound must be tested
  // before the table is indexed.
  if (status <= 10 && kTexts[status] != nullptr) {
    XLogEx(XLOG_ERROR, u"CFlashServices::ExecuteDiagnosticCommand: command returned status - %s", kTexts[status]);
  } else if (status > 16) {
    XLogEx(XLOG_DETAIL, u"CEngine::SetNVItem: Write NV item failed. Something is wrong with NV item.");
  }
  // An item that was never written (5) is accepted like success, although its text has been
  // logged.
  return status == 0 || status == 5 ? 0 : kErrNvItem;
}

// Also sorts the lines: one that parses but is not of type D comes back as kErrNotDiagnostic,
// which tells the caller to try it as an AT command. Upper case is needed first because the type
// is compared exactly.
DWORD ExecuteDiagnosticCommand(const VkCardInfo& card, const std::string& rawLine, BYTE& out) {
  CString line(rawLine.c_str());
  line.MakeUpper();
  line.Replace(u'|', u' ');
  CString type, op, item, data;
  if (DWORD result = ParseCustomATCommand(line, type, op, item, data); result != 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices:ExecuteDiagnosticCommand: Fail to parse command descriptor: %x.", result);
    return result;
  }
  std::vector<int> values;
  std::string narrow = Narrow(data);
  // An empty piece counts as 0, so "1,,3" gives 1, 0, 3. The test with <= lets a trailing comma
  // add a last 0.
  for (std::size_t start = 0; start <= narrow.size() && values.size() < 1024;) {
    std::size_t comma = narrow.find(',', start);
    values.push_back(std::atoi(narrow.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (type != u"D") return kErrNotDiagnostic;
  XLogEx(XLOG_DETAIL, u"CFlashServices:ExecuteDiagnosticCommand: Executing (%S) command...", rawLine.c_str());
  std::vector<BYTE> request =
      BuildNvRequest(op, static_cast<DWORD>(std::atoi(Narrow(item).c_str())), values);
  BYTE answer[256] = {};
  DWORD length = 0;
  if (Flash().Hdlc(card.Model, card.DebugPortName, card.ApplicationPortName, request.data(),
                   static_cast<DWORD>(request.size()), answer, sizeof answer, &length) != 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::ExecuteDiagnosticCommand: Fail to write to diagnostic port. Error = %x.",
           HresultForm(XGetLastError()));
    return kErrDiagWrite;
  }
  DWORD check = CheckDiagResponse(request[0], answer, length);
  // A packet that fails the check does not settle the matter: more are read until one passes or
  // nothing arrives. The length is cleared before each read, so a read that delivers nothing ends
  // the loop.
  while (check != 0) {
    std::fill(std::begin(answer), std::end(answer), 0);
    length = 0;
    Flash().RecvHdlc(card.Model, card.DebugPortName, card.ApplicationPortName, answer, sizeof answer, &length);
    check = CheckDiagResponse(request[0], answer, length);
    if (check == 0) break;
    // The answer is binary: logged as hex.
    XLogEx(XLOG_ERROR, u"CFlashServices::ExecuteDiagnosticCommand:RecvHdlc Wrong response: %s.",
           HexBytes(answer, length).GetString());
    if (length == 0) break;
  }
  // Byte 3 is the first data byte, at the same place as in the request.
  out = answer[3];
  Flash().Cleanup();
  if (check != 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::ExecuteDiagnosticCommand:RecvHdlc coudn't solve the problem: %x.", check);
    return kErrNvItem;
  }
  return 0;
}

DWORD DoPostFlashingCustomization(const VkCardInfo& card, const std::vector<CString>& lines) {
  // The first line that failed decides the result: an empty slot or a later
  // line that succeeds does not make a refused setting pass.
  DWORD failure = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const CString& line = lines[i];
    if (line == u"-") {
      XLogEx(XLOG_DETAIL, u"CFlashServices::DoPostFlashingCustomization: Command %d is emty.", static_cast<int>(i));
      continue;
    }
    std::string narrow = Narrow(line);
    BYTE out = 0;
    DWORD result = ExecuteDiagnosticCommand(card, narrow, out);
    // Ends the whole run, leaving the remaining lines untried; other failures let the next line
    // have its turn.
    if (result == kErrDiagWrite) {
      XLogEx(XLOG_DETAIL,
             u"CFlashServices::DoPostFlashingCustomization:diagnostic command %S failed, couldn't write to diagnostic "
             u"port.",
             narrow.c_str());
      return kErrDiagWrite;
    }
    // Whatever is left here is the final result of a diagnostic line, success or failure.
    if (result != kErrNotDiagnostic) {
      if (failure == 0) failure = result;
      continue;
    }
    CString type, command, expected;
    int wait = 0;
    // Parses the original line, not the upper-case copy made for the diagnostic attempt, so the AT
    // command keeps its case. Its bars are turned into blanks only after the split; done earlier,
    // they would break one field into several.
    if (DWORD parse = ParseCustomATCommand(line, type, command, expected, wait); parse != 0) {
      XLogEx(XLOG_ERROR, u"CFlashServices::DoPostFlashingCustomization: Fail to parse command descriptor: %x.", parse);
      if (failure == 0) failure = parse;
      continue;
    }
    if (type.CompareNoCase(u"A") != 0) continue;
    command.Replace(u'|', u' ');
    expected.Replace(u'|', u' ');
    std::string at = Narrow(command);
    XLogEx(XLOG_DETAIL, u"CFlashServices:DoPostFlashingCustomization: Executing (%S) command...", at.c_str());
    CPort port(card);
    std::string answer;
    // A negative wait becomes 0; converted directly, -1 would turn into 4294967295.
    result = ProcessAtCustom(port, at, answer, static_cast<DWORD>(std::max(wait, 0)));
    if (result == 0) {
      XLogEx(XLOG_DETAIL, u"CFlashServices::DoPostFlashingCustomization: AT command %S responsed with %S.", at.c_str(),
             answer.c_str());
      std::vector<std::string> answerLines;
      // Splits at the line breaks: "AT\r\nOK" gives two pieces, and a trailing break adds an empty
      // one.
      for (std::size_t start = 0; start <= answer.size();) {
        std::size_t end = answer.find("\r\n", start);
        answerLines.push_back(answer.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
      }
      // Skips the modem's echo of the command, which might otherwise match the expected text
      // itself.
      std::size_t first = !answerLines.empty() && answerLines[0] == at ? 1 : 0;
      bool matched = false;
      for (std::size_t k = first; k < answerLines.size() && !matched; ++k)
        matched = MatchesAny(expected, CString(answerLines[k].c_str())) != FALSE;
      // The comparison decides only what is logged; the line's result stays that of
      // ProcessAtCustom.
      if (matched) {
        XLogEx(XLOG_DETAIL, u"CFlashServices::DoPostFlashingCustomization: AT command %S returned expected value.",
               at.c_str());
      } else {
        XLogEx(XLOG_ERROR, u"CFlashServices::DoPostFlashingCustomization: AT command %S returned negative value.",
               at.c_str());
      }
    } else if (result == kErrNoOk) {
      XLogEx(XLOG_DETAIL, u"CFlashServices::DoPostFlashingCustomization:AT command %S failed.", at.c_str());
    } else {
      XLogEx(XLOG_DETAIL, u"CFlashServices::DoPostFlashingCustomization:AT command %S failed with following error %x.",
             at.c_str(), result);
    }
    if (result != 0 && failure == 0) failure = result;
  }
  return failure;
}

// Returns 0 or the error that stopped the sequence. Errors up to the flash and the reset end it at
// once, while those of the settings are collected so that the remaining settings are still tried.
DWORD UpdateFirmware(bool settingsOnly, const BYTE* package, DWORD size, bool smartCard, HWND page) {
  State& state = AppState();
  SetProgressWindow(page);
  state.reportDeviceLoss = 0;
  // The card-state handler rewrites the shared record on its own thread:
  // work on a copy taken under the card lock.
  VkCardInfo card = VkHelper().CopyCard();
  // `settingsOnly` overrides both update flags, and without either flag there is nothing to flash.
  const bool flashing = !settingsOnly && (state.firmwareUpdate || state.softwareUpdate);
  SleepHold noSleep;
  // Declared after the sleep hold and so destroyed before it: the service is started again while
  // sleep is still held off.
  ServiceRestart restart;

  if (!flashing) {
    MoveProgress(page, 0, 48);
  } else {
    DWORD error = 0;
    BOOL stopped = ControlServiceByName(u"rododedozu", false, error);
    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Stopping of RoDodedoZu  suceeded = %d.", stopped);
    // Armed only if this call stopped the service, so one that was not running is not started on
    // the way out.
    if (stopped) {
      restart.Arm();
    } else if (error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_SERVICE_DOES_NOT_EXIST || error == 1058) {
      XLogEx(XLOG_DETAIL,
             u"CFlashServices::UpdateFirmware: Stopping of RoDodedoZu failed because service was not started at all: "
             u"%d.",
             error);
    } else {
      // The service is still running, so the user is told and nothing has been sent to the device
      // yet.
      CString text;
      if (LoadUiString(1039, text)) {
        text.Replace(u"{ServiceName}", u"RoDodedoZu");
      } else {
        XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware, LoadString: NOK.");
        text = u"Application error.";
      }
      if (UiApi* ui = Ui(); ui != nullptr) ui->MessageBox(text, CString(), kMbOk | kMbIconExclamation);
      return error;
    }

    if (card.BusDeviceName[0] != 0) {
      CString bus(card.BusDeviceName);
      // Suspend is switched off before the first flashing step. If that fails, the sequence ends
      // with the device still untouched; a bus without support goes on.
      if (GetSelSuspendState(bus) == kSelSuspendSupported) {
        if (DisableSelSuspend(bus) != kSelSuspendDisabled) {
          XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Disable of selective suspend failed and port was: %s.",
                 bus.GetString());
          return static_cast<DWORD>(E_FAIL);
        }
      } else {
        XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Selective suspend seems like not supported.");
      }
      XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Bus port used for selective suspend was: %s",
             bus.GetString());
    }

    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: State of update flags - FW = %d; SW = %d.",
           state.firmwareUpdate, state.softwareUpdate);
    // The step uses the record handed to it, which after a re-enumeration holds the new port
    // names.
    DWORD status = WithReenumeration(card, [&](const VkCardInfo& c) {
      return Flash().PreFlash(c.Model, c.DebugPortName, c.ApplicationPortName, &FlashNotifyCallback, page);
    });
    if (status != 0) {
      XLogEx(XLOG_ERROR, u"CFlashServices::PrepareFlashing, PrepareFlashing: %d.", status);
      return status;
    }
    status = WithReenumeration(card, [&](const VkCardInfo& c) {
      return Flash().Flash(c.Model, c.DebugPortName, c.ApplicationPortName, state.firmwareUpdate, state.softwareUpdate,
                           package, size, &FlashNotifyCallback, page);
    });
    if (status != 0) {
      XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware, UpdateFirmware: %d.", status);
      return status;
    }
    if (WaitForDevice(60000) == kErrNoDevice) {
      XLogEx(XLOG_ERROR, u"CFlashServices::WaitForDevice: Device didn't appear after Library reset.");
      return kErrNoDevice;
    }

    // Flashing may have brought the device back under other names; the status query below needs
    // the current ones.
    card = VkHelper().CopyCard();
    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware, GetPostFlashStatus, DebugPortName = %s.", card.DebugPortName);
    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware, GetPostFlashStatus, ApplicationPortName = %s.",
           card.ApplicationPortName);
    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware, GetPostFlashStatus, SmartCardReaderName = %s.",
           card.SmartCardReaderName);
    DWORD flashStatus = 0;
    DWORD got = Flash().GetFlashStatus(card.Model, card.DebugPortName, card.ApplicationPortName, &flashStatus);
    // The flash status is only logged: neither a failed query nor a non-zero status stops the
    // settings.
    if (got != 0) {
      XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware, FfGetFlashStatus: failed - error (0x%x)...", got);
    } else if (flashStatus == 0) {
      XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware, FfGetFlashStatus: OK.");
    } else {
      XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware, FfGetFlashStatus: Status = %d.", flashStatus);
    }

    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Resetting...");
    // Gives the reset eight seconds, moving the progress from 85 to 92.
    for (int i = 0; i < 8; ++i) {
      XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Waiting (%d/8)...", i + 1);
      SetProgress(page, 85 + i);
      Sleep(1000);
    }
    // Takes up the position 92 on which the loop ended, divided by 0.85 to give about 108.2.
    SetProgressSum(92.0f / 0.85f);
    // The device may have gone, or come back with new port names, while it
    // reset.
    card = VkHelper().CopyCard();
    if (card.Model == 0) {
      XLogEx(XLOG_ERROR,
             u"CFlashServices::UpdateFirmware: the device is gone after its reset; its settings cannot be applied.");
      return kErrNoDevice;
    }
  }

  DWORD failure = 0;
  if (smartCard) {
    // The port lives only in this block, so it is gone before the post-flash lines make their own.
    CPort port(card);
    if (DWORD result = EnsureSmartCardDriverDisabled(port, static_cast<DWORD>(card.Model)); result != 0) {
      XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware: EnsureSmartCardDriverDisabled failed %d.", result);
      failure = result;
    }
  }

  DWORD post = DoPostFlashingCustomization(card, PostFlashCommands());
  if (post != 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware: DoPostCustomization failed %x.", post);
    // The smart card error, being earlier, takes precedence over this one.
    if (failure == 0) failure = post;
  } else {
    XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware: PostCustomization: OK.");
  }
  // After a flash the restart is still armed here, so a failure in the settings also brings the
  // service back.
  if (failure != 0) return failure;
  // Finishes the progress begun with 0 to 48; the flashing path has moved the page by its own
  // steps.
  if (!flashing) MoveProgress(page, 50, 98);
  // From here the last page starts the modem software again.
  restart.Disarm();
  return 0;
}

// Returns TRUE whatever happens; the outcome of the command is only in `result`. Nothing is sent,
// and `result` keeps the caller's value, when `wanted` is false or kFlagIgnoreSoftware is set, so
// the caller must initialise it.
BOOL RebootDevice(DWORD& result, bool wanted) {
  if (wanted && !(AppState().updateFlags & kFlagIgnoreSoftware)) {
    XLogEx(XLOG_ERROR, u"CFlashServices::RebootDevice, executing AT_OMSIDSW...");
    // Copied anew, because the ports may have changed since the update ended.
    VkCardInfo card = VkHelper().CopyCard();
    CPort port(card);
    result = port.SendCommand("AT_OMSIDSW");
    XLogEx(XLOG_DETAIL, u"CFlashServices::RebootDevice:AT_OMSIDSW returned %x.", result);
  }
  return TRUE;
}

}  // namespace updater
