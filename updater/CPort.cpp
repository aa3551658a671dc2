/*
 * Exchanges AT commands with the modem through the application port named in the card data. CPort
 * owns the one handle that the reads and writes share, so a port has to be opened before any of
 * them. AtTransaction empties the input, sends a line and waits for a line that fits a token list,
 * while ProcessAtCustom sends a command unchanged and gathers bytes until an "OK" line appears.
 * Results are DWORDs in which 0 is success and other values are system or updater error codes.
 */
#include "updater/CPort.h"

#include <algorithm>
#include <cctype>

#include "platform/files/Files.h"
#include "platform/serial/Serial.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

// Text made only of blanks and line ends gives an empty string.
std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return std::string();
  std::size_t last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string text) {
  // The cast keeps bytes from 0x80 up from reaching toupper as negative numbers, for which its
  // behaviour is undefined.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits at each CR or LF, so "\r\nOK\r\n" gives empty pieces and "OK", while "BOOK" does not
// count. A last piece without a line end is tested as well.
bool HasOkLine(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (Upper(Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start))) == "OK") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

CPort::CPort(const VkCardInfo& card) : card_(card) {}

CPort::~CPort() {
  if (IsOpen()) Close();
}

bool CPort::HasApplicationPort() const {
  return (card_.cardDriverCapabilities & CardDriverCapabilitiesPrimaryAppPort) != 0 ||
         card_.ApplicationPortName[0] != 0;
}

// When a configuration step fails, the handle stays open until the next Open, Close or the
// destructor.
DWORD CPort::Open(const CString& name, bool configure) {
  if (IsOpen()) Close();
  if ((card_.cardDriverCapabilities & CardDriverCapabilitiesPrimaryAppPort) == 0 && name.IsEmpty()) {
    XLogEx(XLOG_DETAIL, u"CPort::Open: Application port is not available on this card.");
    return kErrAppPort;
  }
  XLogEx(XLOG_DETAIL, u"CPort::Open: Application port is, %s.", name.GetString());
  // Share mode 0 takes the port exclusively: the open fails while another program has it, and
  // others fail while it is held here.
  handle_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return XGetLastError();
  if (configure) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first, so fields not set below keep the driver's values.
    if (!GetCommState(handle_, &dcb)) return XGetLastError();
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // With flow control off in both directions, a modem that holds CTS or DSR low cannot stall a
    // write.
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
    if (!SetCommState(handle_, &dcb)) return XGetLastError();
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(handle_, &timeouts)) return XGetLastError();
    // MAXDWORD with both totals at 0 makes ReadFile return at once with whatever is buffered, even
    // nothing. ReadByte relies on this for its own time-out.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    // A write may take 1 ms per byte plus 500 ms, so 10 bytes get 510 ms.
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = 500;
    if (!SetCommTimeouts(handle_, &timeouts)) return XGetLastError();
  }
  XLogEx(XLOG_DETAIL, u"CPort::Open, Application port opened!");
  return 0;
}

void CPort::Close() {
  if (!IsOpen()) XLogEx(XLOG_WARNING, u"Nothing to close.");
  if (IsOpen() && CloseHandle(handle_)) {
    XLogEx(XLOG_DETAIL, u"CPort::Close, Application port closed!");
  } else {
    XLogEx(XLOG_WARNING, u"CPort::Close, CloseHandle failed: 0x%x.", XGetLastError());
  }
  // Cleared even when CloseHandle fails, so the old handle value is not used again.
  handle_ = INVALID_HANDLE_VALUE;
}

// The pause of about a second applies only when a port was open and has just been closed; a first
// open goes ahead at once.
DWORD CPort::OpenUsingFlashEngine(DWORD) {
  if (IsOpen()) {
    Close();
    Sleep(1024);
  }
  if (!HasApplicationPort()) {
    XLogEx(XLOG_DETAIL, u"CPort::OpenUsingFlashEngine: Application port is not available on this card.");
    return kErrAppPort;
  }
  // The check's transactions need the port itself, not only the knowledge
  // that there is one.
  return Open(CString(card_.ApplicationPortName), true);
}

// Polls every 64 ms and reads before it checks the time, so a time-out of 0 still makes one
// attempt and a call can overrun by about one pause. The unsigned difference stays right when the
// tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
DWORD CPort::ReadByte(BYTE& byte, DWORD timeoutMs) {
  const DWORD begin = GetTickCount();
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(handle_, &byte, 1, &read, nullptr)) return XGetLastError();
    if (read > 0) {
      if (read != 1) XLogEx(XLOG_ERROR, u"Unexpected number of read bytes.");
      return 0;
    }
    Sleep(64);
    if (GetTickCount() - begin > timeoutMs) return ERROR_TIMEOUT;
  }
}

// The time-out applies to each byte, not to the whole line. Blank lines are skipped, so
// "\r\nOK\r\n" reads as "OK".
DWORD CPort::ReadLine(std::string& line, std::size_t size, DWORD timeoutMs) {
  line.clear();
  for (;;) {
    BYTE byte = 0;
    DWORD result = ReadByte(byte, timeoutMs);
    if (result != 0) return result;
    if (byte == '\r' || byte == '\n') {
      if (line.empty()) continue;
      return 0;
    }
    // One place is kept free, so size 2048 takes 2047 characters. The byte that did not fit is
    // lost, and the next call continues with the rest of the line.
    if (line.size() + 1 >= size) return ERROR_INSUFFICIENT_BUFFER;
    line.push_back(static_cast<char>(byte));
  }
}

DWORD CPort::Drain(DWORD timeoutMs) {
  std::string line;
  for (;;) {
    DWORD result = ReadLine(line, 2048, timeoutMs);
    // Silence is the goal here, so a time-out means success; overlong lines are thrown away like
    // the others. Each call therefore lasts at least the time-out.
    if (result == ERROR_HANDLE_EOF || result == ERROR_TIMEOUT) return 0;
    if (result != 0 && result != ERROR_INSUFFICIENT_BUFFER) return result;
  }
}

DWORD CPort::WriteLine(const std::string& command) {
  std::string bytes = command + "\r";
  DWORD written = 0;
  if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_DETAIL, u"CPort::WriteLine:!> %S<cr>, only %d characters are written, error code 0x%x.",
           command.c_str(), static_cast<int>(written), error);
    return error;
  }
  XLogEx(XLOG_DETAIL, u"CPort::WriteLine:>> %S<cr>", command.c_str());
  return 0;
}

// The command is trimmed, put in upper case and given "AT" if it lacks it: "_OPCSC?" goes out as
// "AT_OPCSC?". The answer is the first matching line, also in upper case; lines that fit no token,
// such as an echo of the command, are passed over.
DWORD CPort::AtTransaction(const std::string& command, std::string& answer, const std::string& tokens) {
  answer.clear();
  // A late line from an earlier command could otherwise be taken for the answer to this one.
  if (DWORD result = Drain(512); result != 0) {
    XLogEx(XLOG_DETAIL, u"Error emptying port.");
    return result;
  }
  std::string line = Upper(Trim(command));
  if (line.rfind("AT", 0) != 0) line = "AT" + line;
  if (DWORD result = WriteLine(line); result != 0) {
    XLogEx(XLOG_DETAIL, u"Error writing line.");
    return result;
  }
  for (;;) {
    std::string received;
    if (DWORD result = ReadLine(received, 2048, 4096); result != 0) {
      XLogEx(XLOG_DETAIL, u"Error reading line.");
      return result;
    }
    XLogEx(XLOG_DETAIL, u"Received line: %S.", received.c_str());
    received = Upper(received);
    std::size_t start = 0;
    while (start <= tokens.size()) {
      std::size_t end = tokens.find(';', start);
      std::string token = Upper(Trim(tokens.substr(start, end == std::string::npos ? std::string::npos : end - start)));
      // Going one past the end stops the loop after the last token. An empty token, from an empty
      // list or a trailing ';', matches any line.
      start = end == std::string::npos ? tokens.size() + 1 : end + 1;
      XLogEx(XLOG_DETAIL, u"Looking at token: %S...", token.c_str());
      bool match;
      // "=OK" needs the whole line to be equal; other tokens match the start of the line, and a
      // leading '~' is just dropped.
      if (!token.empty() && token[0] == '=') {
        match = received == token.substr(1);
      } else {
        if (!token.empty() && token[0] == '~') token.erase(0, 1);
        match = received.rfind(token, 0) == 0;
      }
      if (match) {
        XLogEx(XLOG_DETAIL, u"Token %S is recognized.", token.c_str());
        answer = received;
        return 0;
      }
      XLogEx(XLOG_DETAIL, u"Token is not recognized, go to the next.");
    }
    XLogEx(XLOG_DETAIL, u"Line is not recognized, go to the next.");
  }
}

// Takes the digits between the first colon and the next comma: "+CME ERROR: 30" gives 30. No
// digits at all gives 0; more than four, or any other character, gives kAtBadNumber and leaves
// `number` unchanged.
DWORD CPort::ReadNumber(const std::string& text, DWORD& number) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return kAtBadNumber;
  std::string digits = Trim(text.substr(colon + 1));
  digits = digits.substr(0, digits.find(','));
  digits = Trim(digits);
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kAtBadNumber;
  number = 0;
  for (char c : digits) number = number * 10 + static_cast<DWORD>(c - '0');
  return 0;
}

// "+CME ERROR: 30" becomes kAtCmeError + 30. For a line that is not a final result `code` is not
// written, so callers test for kAtNotFinal before they use it.
DWORD CPort::ClassifyResult(const std::string& rawLine, DWORD& code) {
  std::string line = Upper(Trim(rawLine));
  if (line == "OK") return code = 0;
  if (line == "ERROR") return code = kAtError;
  for (auto [prefix, base] : {std::pair<const char*, DWORD>{"+CME ERROR:", kAtCmeError}, {"+CMS ERROR:", kAtCmsError}}) {
    if (line.rfind(prefix, 0) != 0) continue;
    DWORD n = 0;
    // Four digits reach 9999; the class keeps 12 bits so that a large number
    // cannot run into the next class.
    if (ReadNumber(line, n) != 0 || n > kAtNumberMax) n = kAtNumberMax;
    return code = base + n;
  }
  return kAtNotFinal;
}

// Leaves the port open on success, so the caller can read the answer or close it. Unlike
// WriteLine, it sends the command without changing its case or adding "AT".
DWORD CPort::OpenAndWrite(const std::string& command, LPCWSTR who) {
  if (DWORD result = Open(CString(card_.ApplicationPortName), true); result != 0) {
    XLogEx(XLOG_ERROR, u"%s: Application port could not be opened: %d.", who, result);
    return result;
  }
  // Drops bytes waiting in either direction, so that old input is not read as this command's
  // answer.
  if (!PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"%s: Fail to flush input and output buffers: %d.", who, error);
    return error;
  }
  // A short or failed write is tried again from the first byte, up to ten times without a pause.
  for (int attempt = 0; attempt < 10; ++attempt) {
    DWORD written = 0;
    if (WriteFile(handle_, command.data(), static_cast<DWORD>(command.size()), &written, nullptr) &&
        written == command.size()) {
      WriteFile(handle_, "\r", 1, &written, nullptr);
      return 0;
    }
  }
  XLogEx(XLOG_ERROR, u"%s: Fail to write to the Application port: %d.", who, XGetLastError());
  return kErrAppPort;
}

DWORD CPort::SendCommand(const std::string& command) {
  DWORD result = OpenAndWrite(command, u"CFlashServices::ProcessAtCustom");
  // Closes at once; no answer is read.
  if (IsOpen()) Close();
  return result;
}

DWORD ProcessAtCustom(CPort& port, const std::string& command, std::string& answer, DWORD waitMs) {
  answer.clear();
  if (DWORD result = port.OpenAndWrite(command, u"CFlashServices::ProcessAtCustom"); result != 0) return result;
  // A wait of 0 means that no answer is wanted: the call ends with `answer` empty and the port
  // still open.
  if (waitMs == 0) return 0;
  Sleep(waitMs);
  // The answer may come in pieces: collect them and look for a whole "OK"
  // line, not for the letters anywhere in the last piece.
  for (int attempt = 0; attempt < 10; ++attempt) {
    for (;;) {
      BYTE byte = 0;
      // A time-out of 0 ends the batch at the first poll that finds nothing; the rounds outside
      // wait for the next piece.
      if (port.ReadByte(byte, 0) != 0) break;
      // Beyond 4095 bytes the input is still read but dropped, which empties the port without
      // letting the string grow.
      if (answer.size() < 4095) answer.push_back(static_cast<char>(byte));
    }
    if (HasOkLine(answer)) return 0;
    Sleep(1000);
  }
  XLogEx(XLOG_ERROR, u"CFlashServices::ProcessAtCustom: Fail to read from the Application port: %d.", XGetLastError());
  return kErrNoOk;
}

// Asks for the state and, unless it is 0, sets it to 0 and asks again, for up to four rounds.
// Success comes only from a query that reads 0, not from the "OK" to the set command.
DWORD EnsureSmartCardDriverDisabled(CPort& port, DWORD cardFamily) {
  if (DWORD result = port.OpenUsingFlashEngine(cardFamily); result != 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::EnsureSmartCardDriverDisabled, OpenUsingFlashEngine: 0x%x", result);
    return result;
  }
  for (int round = 0; round < 4; ++round) {
    std::string answer;
    DWORD query = port.AtTransaction("_OPCSC?", answer, "_OPCSC:; =ERROR; +CME ERROR:; +CMS ERROR:");
    int state = -1;
    if (query == 0) {
      DWORD code = 0;
      if (CPort::ClassifyResult(answer, code) != kAtNotFinal) {
        // An error line is a valid answer to the transaction, so its code replaces the 0 in
        // `query`. The round then goes on to the set command, as it does after a time-out.
        query = code;
      } else if (answer.rfind("_OPCSC:", 0) == 0) {
        // Skips the seven characters of "_OPCSC:", so "_OPCSC: 1" gives 1; atoi passes over the
        // blank.
        state = std::atoi(answer.c_str() + 7);
      } else {
        XLogEx(XLOG_ERROR, u"Unexpected state.");
        return static_cast<DWORD>(E_FAIL);
      }
    }
    if (query == 0 && state == 0) {
      XLogEx(XLOG_DETAIL, u"CFlashServices::EnsureSmartCardDriverDisabled: OK.");
      return 0;
    }
    XLogEx(XLOG_DETAIL, u"CFlashServices::EnsureSmartCardDriverDisabled, Query: 0x%x, %d.", query, state);
    Sleep(512);
    DWORD set = port.AtTransaction("_OPCSC=0", answer, "=OK; =ERROR; +CME ERROR:; +CMS ERROR:");
    // The transaction returns 0 for "ERROR" as well, so the line is classified to log the real
    // outcome. The value is only logged; the next query decides.
    if (set == 0) CPort::ClassifyResult(answer, set);
    XLogEx(XLOG_DETAIL, u"CFlashServices::EnsureSmartCardDriverDisabled, Set: 0x%x.", set);
    Sleep(512);
  }
  return kErrSmartCard;
}

}  // namespace updater
