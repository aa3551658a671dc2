// The updater's own client of the modem's application port (the AT command
// port of the card record): the post-flash AT commands, the reboot command and
// the smart-card driver check.
//
// A CPort belongs to the function that builds it, on the update's page
// thread; it has no lock. It works on a copy of the card record that the
// caller took under the card lock. Reads poll the port (its read time-outs
// return at once) and wait on the platform clock between polls.
#pragma once

#include <string>

#include "carddetect/Veskor.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace updater {

// Final result classes of an AT answer line.
inline constexpr DWORD kAtError = 0x20001000;
inline constexpr DWORD kAtCmeError = 0x20002000;
inline constexpr DWORD kAtCmsError = 0x20003000;
inline constexpr DWORD kAtNumberMax = 0xFFF;     // error numbers above read as this
inline constexpr DWORD kAtNotFinal = 0x20000001;
inline constexpr DWORD kAtBadNumber = 0x20000002;

class CPort {
 public:
  explicit CPort(const VkCardInfo& card);
  virtual ~CPort();
  CPort(const CPort&) = delete;
  CPort& operator=(const CPort&) = delete;

  // Opens the port (closing an open one first); with `configure` applies
  // 115200 8N1, DTR and RTS on, no flow control, reads that return at once and
  // writes of 1 ms per character plus 500 ms. kErrAppPort when the card has no
  // application port; else 0 or the failing call's error.
  DWORD Open(const CString& name, bool configure);
  void Close();
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes an open port and waits 1024 ms; then opens the card's application
  // port with configuration. kErrAppPort when the card has none.
  DWORD OpenUsingFlashEngine(DWORD cardFamily);

  // 0 with one byte, ERROR_TIMEOUT once more than timeoutMs passed, or the
  // read's error.
  DWORD ReadByte(BYTE& byte, DWORD timeoutMs);
  // The next non-empty line (without CR or LF). ERROR_INSUFFICIENT_BUFFER when
  // it does not fit `size` - 1 characters; a read error is returned with the
  // text read so far.
  DWORD ReadLine(std::string& line, std::size_t size, DWORD timeoutMs);
  // Reads lines until the input runs dry: 0, or another error.
  DWORD Drain(DWORD timeoutMs);
  // Writes the command and one CR.
  DWORD WriteLine(const std::string& command);
  // Sends the command (trimmed, upper-cased, "AT" put in front when missing)
  // and reads lines until one matches a token of `tokens` (";"-separated; "=X"
  // matches the line X exactly, "X" or "~X" a line beginning with X). 0 with
  // that line (upper-cased) in `answer`, or the read's error.
  DWORD AtTransaction(const std::string& command, std::string& answer, const std::string& tokens);

  // Opens the application port, purges it, writes the command and CR (up to
  // 10 attempts) and closes it again: 0, kErrAppPort or the open's error.
  DWORD SendCommand(const std::string& command);
  // Opens, purges and writes as SendCommand, leaving the port open.
  DWORD OpenAndWrite(const std::string& command, LPCWSTR who);

  // The class of an answer line (trimmed, upper-cased): 0 "OK", kAtError,
  // kAtCmeError + n, kAtCmsError + n (n clamped to kAtNumberMax, which also
  // stands for an unreadable number), kAtNotFinal for anything else.
  static DWORD ClassifyResult(const std::string& line, DWORD& code);
  // The number after the first ":" (trimmed, cut before ","): up to four
  // decimal digits, empty reads 0. kAtBadNumber otherwise.
  static DWORD ReadNumber(const std::string& text, DWORD& number);

  const VkCardInfo& Card() const { return card_; }

 private:
  bool HasApplicationPort() const;

  const VkCardInfo& card_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A post-flash AT command: written as SendCommand does, then after `waitMs`
// the answer is read, up to 10 times 1 s apart, until it holds a line "OK".
// A wait of 0 writes and reads nothing. 0, kErrAppPort, kErrNoOk or an error.
DWORD ProcessAtCustom(CPort& port, const std::string& command, std::string& answer, DWORD waitMs);

// Makes sure the modem's smart-card driver is off ("_OPCSC"): 0,
// kErrSmartCard after four rounds, or the port's availability error.
DWORD EnsureSmartCardDriverDisabled(CPort& port, DWORD cardFamily);

}  // namespace updater
