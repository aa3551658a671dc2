// The AT command engine: the modem seen as a sender of commands and a source
// of answer lines.
//
// Receiving (receiver thread): bytes are assembled into lines
// (LineAssembler), decoded (DecodeAnswerLine) and classified (ClassifyLine).
// Unsolicited results go to HandleUnsolicited, the echo of the last command is
// dropped, and every other line is queued for the caller.
//
// Sending (caller's thread): a command is built with Append, given a time-out
// with SetTimeout when it needs other than 30 s, and sent with Send; its answer
// is then read with the reading operations, each of which takes the first
// queued line, waiting for it if needed, and throws on failure. One command is
// in flight at a time: every send first discards what is still queued.
//
// The time-out bounds the whole answer of a command: every wait for one of
// its lines ends at the same deadline, set when the command is written.
//
// A command that timed out before its final result may still be answered:
// the modem was only slow, or the next command's first byte aborts it. Its
// late lines, up to and including its final result, are dropped wherever
// they arrive, so that they are never taken for the next command's answer.
// The echo of the next command ends that: what follows it answers the new
// command. Without an echo nothing tells the two answers apart but their
// order, so when a command that was answered that way (its first final
// result dropped as the late one) times out too, it expects nothing late: a
// modem that lost an answer costs one time-out, not one for every command
// after it.
//
// Failures travel as CxException:
//   CX_E_ANSWER_TIMEOUT     no line before the deadline;
//   CX_E_UNEXPECTED_ANSWER  a line of another form, or "OK" where an answer
//                           line was expected (the rest of that answer, up to
//                           its final result, is discarded);
//   the final result's code "ERROR" (CX_E_MODEM_ERROR), +CME ERROR
//                           (0x8401xxxx), +CMS ERROR (0x8402xxxx);
//   CX_E_DEVICE_NOT_READY   the port is closing or going down: sends are
//                           refused and every wait fails at once;
//   CX_E_INVALID_ARGUMENT   a command that cannot be encoded or is empty, or
//                           one whose bytes before its line end hold a
//                           control byte (AtArgument.h): nothing is sent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "modem/AnswerLine.h"
#include "modem/LineAssembler.h"
#include "modem/Port.h"
#include "modem/QuotedString.h"
#include "platform/time/Clock.h"

namespace GSM {

class Modem : public Port, private LineAssembler::Listener {
 public:
  enum class SendMode : INT {
    kNormal = 0,     // a command: CR LF appended, its echo expected
    kSensitive = 1,  // as kNormal, but neither text nor bytes are logged
    kRaw = 3,        // text as it is, no line end, no echo (an SMS body after the prompt)
  };

  static constexpr DWORD kDefaultTimeoutMs = 30000;
  static constexpr DWORD kDefaultCommandPauseMs = 10;
  static constexpr std::size_t kWriteBufferSize = 1024;

  Modem();
  // Stops the receiver first: it calls into this object.
  ~Modem() override;

  // Command building; each returns the engine so that calls chain.
  Modem& Append(std::u16string_view text);
  Modem& Append(INT number);
  // Appends the text between double quotes, coded as the operand says. In
  // the tagged coding a text that would go as GSM characters but holds one
  // whose code is no printable byte goes as tagged UCS2 (0x80) instead. An
  // IRA text makes the quoted texts of the whole command go byte for byte.
  Modem& Append(const QuotedString& text);
  // The quoted texts of the command being built go in IRA, byte for byte,
  // and so are those of its answer lines read (unsolicited lines meanwhile
  // keep the GSM alphabet): what is written in IRA reads back as written.
  Modem& QuotedInIra() {
    quotedInIra_ = true;
    return *this;
  }

  // The time-out of the next command (default 30000 ms).
  void SetTimeout(DWORD milliseconds);

  // Sends the command built so far and empties it, also when sending fails.
  void Send(SendMode mode = SendMode::kNormal);

  // Reading the answer (see the file comment for the failures).
  void ExpectLiteral(std::u16string_view literal);
  void ExpectChar(char16_t ch);
  bool CharIfPresent(char16_t ch);
  INT ReadNumber(bool mayBeAbsent = false, INT defaultValue = 0);
  // Reads a quoted text and decodes it as text.coding says. UCS2 that does
  // not decode yields empty text (error logged); in the tagged coding, text
  // that is no tagged hexadecimal string is the plain text itself.
  void ReadQuotedString(QuotedString& text);
  std::u16string RestOfLine();
  // Waits for a line and tells whether the first queued one is a final result.
  bool AtFinalResult();
  // Waits for a line and removes the first queued one.
  void PopLine();
  // Discards answer lines up to the final result and removes it: returns for
  // "OK", throws the code of any other.
  void WaitForFinalResult();
  // Discards every queued line.
  void DiscardAnswers();

  // Clears the line state, the queue, the command, the echo copy, the quote
  // states, the closing and abort flags: the port is about to be opened.
  void ResetEngine();
  // While closing, sends are refused with CX_E_DEVICE_NOT_READY.
  void SetClosing(bool closing) { closing_.store(closing); }
  bool IsClosing() const { return closing_.load(); }
  // Sets the abort flag: every wait fails with CX_E_DEVICE_NOT_READY until
  // the next ResetEngine. Wakes the waiting caller.
  void AbortWaits();
  bool IsAborted();

  // Quote tracking of the line assembler (quoted texts spanning lines).
  void SetQuoteTracking(bool on);
  // Decoding of quoted UCS2 texts whose characters are GSM codes (a chipset
  // that sends its GSM strings that way).
  void SetGsmInUcs2(bool on) { gsmInUcs2_.store(on); }
  // The pause before each command is written (default 10 ms, so that a modem
  // that has just sent its final result is ready for the next command).
  void SetCommandPause(DWORD milliseconds) { commandPauseMs_.store(milliseconds); }

  // Lines queued now (tests and diagnostics).
  std::size_t QueuedLineCount();

  void OnRxChar(BYTE b) override;

 protected:
  // An unsolicited result, on the receiver thread, the cursor behind its
  // prefix; row indexes kUnsolicitedPrefixes. Failures thrown here are
  // logged and the line is dropped.
  virtual void HandleUnsolicited(AnswerLine& line, INT row) = 0;

 private:
  LineAssembler::Verdict OnLine(std::string_view bytes, bool joined) override;
  void OnLineTooLong() override;

  void WriteCommand(bool sensitive, bool expectEcho);
  // Waits (queue lock held) until a line is queued; throws on abort and time-out.
  void WaitForLine(std::unique_lock<std::mutex>& lock);
  // The first queued line, waited for; a final result in its place throws its
  // code ("OK": CX_E_UNEXPECTED_ANSWER).
  AnswerLine& AnswerForParsing();
  void DiscardThroughFinal();
  template <class Read>
  auto Parse(Read&& read);

  LineAssembler assembler_;
  std::u16string command_;
  bool writerInQuotes_ = false;
  bool timeoutArmed_ = false;
  bool quotedInIra_ = false;  // the command being built sends its quoted texts in IRA
  std::atomic<bool> answersInIra_{false};  // the command written last reads its answers' quoted texts in IRA
  std::atomic<bool> closing_{false};
  std::atomic<bool> gsmInUcs2_{false};
  std::atomic<DWORD> commandPauseMs_{kDefaultCommandPauseMs};

  std::mutex writeLock_;
  BYTE writeBuffer_[kWriteBufferSize] = {};

  std::mutex echoLock_;
  std::u16string echoCopy_;     // last command and CR, until the next answer line
  bool sensitiveEcho_ = false;  // the echo copy is of a sensitive command

  std::mutex queueLock_;
  std::condition_variable queueCv_;
  std::deque<std::unique_ptr<AnswerLine>> queue_;
  DWORD timeoutMs_ = kDefaultTimeoutMs;
  platform::time::Ms deadline_ = platform::time::kNoDeadline;
  bool abort_ = false;
  // Under the queue lock: the current command's final result was queued; a
  // late final result was dropped while it was in flight; the final result
  // of a timed-out command is still to come (its lines are dropped).
  bool finalQueued_ = false;
  bool droppedLateFinal_ = false;
  bool expectLateFinal_ = false;
};

}  // namespace GSM
