#include "modem/Modem.h"

#include <cstdint>
#include <new>

#include "modem/AtArgument.h"
#include "modem/AtText.h"
#include "modem/CxResult.h"
#include "modem/PortLog.h"
#include "modem/SimAlpha.h"
#include "modem/UnsolicitedPrefixes.h"
#include "platform/core/Format.h"
#include "support/XLog.h"

namespace GSM {

namespace {

// The echo of a sensitive command: its quoted texts masked; a command
// without quotes carries its secret bare (AT$QCPDPP=1,1,password,user), so
// there every parameter character is masked.
std::u16string MaskSensitiveEcho(const std::u16string& text) {
  if (text.find(u'"') != std::u16string::npos) return MaskQuotedText(text);
  std::u16string masked = text;
  const std::size_t equals = masked.find(u'=');
  if (equals == std::u16string::npos) return masked;
  for (std::size_t i = equals + 1; i < masked.size(); ++i) {
    if (masked[i] != u',' && masked[i] != u'\r') masked[i] = u'X';
  }
  return masked;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// The command as logged: without its line end.
std::u16string_view LoggedCommand(std::u16string_view command) {
  while (!command.empty() && (command.back() == u'\r' || command.back() == u'\n')) command.remove_suffix(1);
  return command;
}

}  // namespace

Modem::Modem() : assembler_(*this) {}

Modem::~Modem() {
  StopAndWait();
  Close();
}

Modem& Modem::Append(std::u16string_view text) {
  command_.append(text);
  return *this;
}

Modem& Modem::Append(INT number) {
  WCHAR digits[16];
  swprintf_s(digits, 16, u"%d", number);
  command_.append(digits);
  return *this;
}

Modem& Modem::Append(const QuotedString& text) {
  command_.push_back(u'"');
  if (text.coding == QuotedString::kSimTagged) {
    std::uint16_t origin = 0;
    if (ChooseSimAlphaCoding(text.target, origin) == kSimAlphaGsm && !CarriesSafely(TextSet::kGsm, text.target)) {
      // Tagged text in the GSM alphabet goes as the text itself, but these
      // characters would be control bytes (or the quote) on the line.
      WCHAR tag[3];
      swprintf_s(tag, 3, u"%02X", static_cast<INT>(kSimAlphaUcs2));
      command_.append(tag).append(EncodeSimAlpha(text.target, false));
    } else {
      command_.append(EncodeSimAlpha(text.target, true));
    }
  } else if (text.coding == QuotedString::kUcs2) {
    command_.append(EncodeSimAlpha(text.target, false));
  } else {
    if (text.coding == QuotedString::kIra) quotedInIra_ = true;
    command_.append(text.target);
  }
  command_.push_back(u'"');
  return *this;
}

void Modem::SetTimeout(DWORD milliseconds) {
  std::lock_guard<std::mutex> guard(queueLock_);
  timeoutMs_ = milliseconds;
  timeoutArmed_ = true;
}

void Modem::Send(SendMode mode) {
  struct Finish {
    Modem& modem;
    ~Finish() {
      modem.timeoutArmed_ = false;
      modem.quotedInIra_ = false;
      modem.command_.clear();
    }
  } finish{*this};
  WriteCommand(mode == SendMode::kSensitive, mode != SendMode::kRaw);
}

void Modem::WriteCommand(bool sensitive, bool expectEcho) {
  if (IsClosing()) {
    // Skipping the write and carrying on would let the wait that follows
    // report success for a command the modem never saw.
    XLogEx(XLOG_WARNING, u"Cx: Write request is ignored because %s", u"the device is going down");
    CxThrowLibraryError(CX_E_DEVICE_NOT_READY);
  }
  std::lock_guard<std::mutex> writeGuard(writeLock_);
  if (const DWORD pause = commandPauseMs_.load()) Sleep(pause);
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
    if (!timeoutArmed_) timeoutMs_ = kDefaultTimeoutMs;
    finalQueued_ = false;
    droppedLateFinal_ = false;
  }

  // A command is its text and the line end; raw text (an SMS body, the
  // lone CR of the probe) is written as it is.
  bool inQuotes = writerInQuotes_;
  std::size_t count = EncodeCommand(command_, writeBuffer_, kWriteBufferSize - (expectEcho ? 2 : 0), inQuotes,
                                    quotedInIra_);
  const std::string_view body(reinterpret_cast<const char*>(writeBuffer_), count);
  if (count == 0 || (expectEcho && HoldsControlByte(body))) {
    // Sending nothing (or a cut command) and reporting success would lose the
    // caller's data without a word; a control byte would be acted on by the
    // modem's line editor and make another command of this one.
    XLogEx(XLOG_ERROR, u"Cx: Modem::Write(): the command cannot be encoded (%d characters)",
           static_cast<INT>(command_.size()));
    CxThrowLibraryError(CX_E_INVALID_ARGUMENT);
  }
  if (expectEcho) {
    // The echo is the command with the CR that ended it (ITU-T V.250 5.2.1),
    // read back as the receiver will decode it.
    std::lock_guard<std::mutex> guard(echoLock_);
    echoCopy_ = DecodeAnswerLine(body, quotedInIra_);
    echoCopy_.push_back(u'\r');
    sensitiveEcho_ = sensitive;
    writeBuffer_[count++] = '\r';
    writeBuffer_[count++] = '\n';
    inQuotes = false;  // the LF ends any open quote
  }
  writerInQuotes_ = inQuotes;
  assembler_.RequestQuoteReset();
  answersInIra_.store(quotedInIra_);

  if (sensitive) SetReadDumpSuppressed(true);
  if (!sensitive) {
    const std::u16string logged(LoggedCommand(command_));
    XLogEx(XLOG_DETAIL, u"Cx: Modem write: [%s]", logged.c_str());
  }
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    deadline_ = platform::time::DeadlineAfter(timeoutMs_);
  }
  DWORD written = static_cast<DWORD>(count);
  Port::Write(writeBuffer_, written, sensitive);
}

void Modem::WaitForLine(std::unique_lock<std::mutex>& lock) {
  if (abort_) CxThrowLibraryError(CX_E_DEVICE_NOT_READY);
  if (!queue_.empty()) return;
  if (deadline_ == platform::time::kNoDeadline) deadline_ = platform::time::DeadlineAfter(timeoutMs_);
  // One deadline for the whole answer, and a predicate: a line queued before
  // the wait began, or several lines for one wake-up, are never mistaken for
  // a signal without a line.
  const bool arrived = platform::time::WaitUntil(lock, queueCv_, deadline_, [this] { return abort_ || !queue_.empty(); });
  if (abort_) CxThrowLibraryError(CX_E_DEVICE_NOT_READY);
  if (!arrived) {
    // Unless it has its final result, the command may still be answered.
    expectLateFinal_ = !finalQueued_ && !droppedLateFinal_;
    lock.unlock();
    XLogEx(XLOG_ERROR, u"Cx: Wait timeout for answer");
    CxThrowLibraryError(CX_E_ANSWER_TIMEOUT);
  }
}

AnswerLine& Modem::AnswerForParsing() {
  std::unique_lock<std::mutex> lock(queueLock_);
  WaitForLine(lock);
  // Only this (the caller's) thread removes queued lines, so the line stays
  // while it is read outside the lock.
  AnswerLine& line = *queue_.front();
  if (line.Kind() == AnswerKind::kFinal) {
    const HRESULT code = line.FinalCode();
    lock.unlock();
    CxThrow(code == 0 ? CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER) : code);
  }
  return line;
}

void Modem::DiscardThroughFinal() {
  std::lock_guard<std::mutex> guard(queueLock_);
  while (!queue_.empty()) {
    const bool final = queue_.front()->Kind() == AnswerKind::kFinal;
    queue_.pop_front();
    if (final) break;
  }
}

template <class Read>
auto Modem::Parse(Read&& read) {
  try {
    return read(AnswerForParsing());
  } catch (const CxException& e) {
    if (e.Code() == CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER)) DiscardThroughFinal();
    throw;
  }
}

void Modem::ExpectLiteral(std::u16string_view literal) {
  Parse([&](AnswerLine& line) { line.ExpectLiteral(literal); });
}

void Modem::ExpectChar(char16_t ch) {
  Parse([&](AnswerLine& line) { line.ExpectChar(ch); });
}

bool Modem::CharIfPresent(char16_t ch) {
  return Parse([&](AnswerLine& line) { return line.CharIfPresent(ch); });
}

INT Modem::ReadNumber(bool mayBeAbsent, INT defaultValue) {
  return Parse([&](AnswerLine& line) { return line.ReadNumber(mayBeAbsent, defaultValue); });
}

void Modem::ReadQuotedString(QuotedString& text) {
  Parse([&](AnswerLine& line) {
    text.temp = line.ReadQuoted(text.mayBeAbsent != 0);
    if (text.coding != QuotedString::kUcs2 && text.coding != QuotedString::kSimTagged) {
      text.target = text.temp;
      return;
    }
    std::u16string decoded;
    if (DecodeSimAlpha(Trimmed(text.temp), decoded, text.coding == QuotedString::kSimTagged, gsmInUcs2_.load())) {
      text.target = std::move(decoded);
    } else if (text.coding == QuotedString::kSimTagged) {
      // The tagged coding sends text that the GSM alphabet holds as the text
      // itself (EncodeSimAlpha); such text comes back the same way.
      text.target = text.temp;
    } else {
      XLogEx(XLOG_ERROR, u"Cx: QuotedString::Decode(): Could not decode UCS2 string %s", text.temp.c_str());
      text.target.clear();
    }
  });
}

std::u16string Modem::RestOfLine() {
  return Parse([&](AnswerLine& line) { return line.RestOfLine(); });
}

bool Modem::AtFinalResult() {
  std::unique_lock<std::mutex> lock(queueLock_);
  WaitForLine(lock);
  return queue_.front()->Kind() == AnswerKind::kFinal;
}

void Modem::PopLine() {
  std::unique_lock<std::mutex> lock(queueLock_);
  WaitForLine(lock);
  queue_.pop_front();
}

void Modem::WaitForFinalResult() {
  std::unique_lock<std::mutex> lock(queueLock_);
  // A command whose answer can no longer come has not succeeded.
  if (abort_) CxThrowLibraryError(CX_E_DEVICE_NOT_READY);
  for (;;) {
    while (!queue_.empty() && queue_.front()->Kind() != AnswerKind::kFinal) queue_.pop_front();
    if (!queue_.empty()) {
      const HRESULT code = queue_.front()->FinalCode();
      queue_.pop_front();
      if (code == 0) return;
      lock.unlock();
      CxThrow(code);
    }
    WaitForLine(lock);
  }
}

void Modem::DiscardAnswers() {
  std::lock_guard<std::mutex> guard(queueLock_);
  queue_.clear();
}

std::size_t Modem::QueuedLineCount() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return queue_.size();
}

void Modem::ResetEngine() {
  assembler_.Reset();
  command_.clear();
  writerInQuotes_ = false;
  timeoutArmed_ = false;
  closing_.store(false);
  SetReadDumpSuppressed(false);
  {
    std::lock_guard<std::mutex> guard(echoLock_);
    echoCopy_.clear();
    sensitiveEcho_ = false;
  }
  answersInIra_.store(false);
  std::lock_guard<std::mutex> guard(queueLock_);
  queue_.clear();
  abort_ = false;
  timeoutMs_ = kDefaultTimeoutMs;
  deadline_ = platform::time::kNoDeadline;
  finalQueued_ = false;
  droppedLateFinal_ = false;
  expectLateFinal_ = false;
}

void Modem::AbortWaits() {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    abort_ = true;
  }
  queueCv_.notify_all();
}

bool Modem::IsAborted() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return abort_;
}

void Modem::SetQuoteTracking(bool on) { assembler_.SetQuoteTracking(on); }

void Modem::OnRxChar(BYTE b) {
  try {
    assembler_.Push(b);
  } catch (const CxException& e) {
    XLogEx(XLOG_ERROR, u"Cx: Modem::OnRxChar(): the received line is lost (0x%x)", e.Code());
  } catch (const std::bad_alloc&) {
    XLogEx(XLOG_ERROR, u"Cx: Modem::OnRxChar(): the received line is lost (0x%x)", E_OUTOFMEMORY);
  }
}

void Modem::OnLineTooLong() {
  XLogEx(XLOG_WARNING, u"Cx: Modem::OnRxChar(): too long line (>=%d) received, skipping it",
         static_cast<INT>(LineAssembler::kCapacity));
}

LineAssembler::Verdict Modem::OnLine(std::string_view bytes, bool joined) {
  auto line = std::make_unique<AnswerLine>(DecodeAnswerLine(bytes));
  ClassifyLine(*line);
  const bool unsolicited = line->Kind() == AnswerKind::kUnsolicited;
  if (!unsolicited && answersInIra_.load()) {
    // The classification reads only what stands outside quotes, where both
    // decodings agree; the quoted texts of this answer are IRA.
    line = std::make_unique<AnswerLine>(DecodeAnswerLine(bytes, true));
    ClassifyLine(*line);
  }

  bool sensitive = false;
  if (!unsolicited) {
    std::lock_guard<std::mutex> guard(echoLock_);
    sensitive = sensitiveEcho_;
  }
  if (XLogIsEnabled(XLOG_DETAIL)) {
    // The echo of a command that carries a PIN, PUK or password is logged as
    // the command itself was: masked.
    const std::u16string logged = sensitive ? MaskSensitiveEcho(line->Text()) : line->Text();
    XLogEx(XLOG_DETAIL, u"Cx: Modem read: [%s]", logged.c_str());
  }

  if (unsolicited) {
    const INT row = line->UnsolicitedIndex();
    if ((row == kUnsolicitedStatusReport || row == kUnsolicitedMessage) && !joined) {
      return LineAssembler::Verdict::kJoinNext;
    }
    line->SetCursor(static_cast<INT>(kUnsolicitedPrefixes[static_cast<std::size_t>(row)].size()));
    try {
      HandleUnsolicited(*line, row);
    } catch (const CxException& e) {
      XLogEx(XLOG_ERROR, u"Cx: An exception 0x%x occured during processing the previous unsolicited response (type %d)",
             e.Code(), row);
    } catch (const std::bad_alloc&) {
      XLogEx(XLOG_ERROR, u"Cx: An exception 0x%x occured during processing the previous unsolicited response (type %d)",
             E_OUTOFMEMORY, row);
    }
    return LineAssembler::Verdict::kDone;
  }

  // Only this thread clears the flag, so it holds until the line is handled.
  bool late = false;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    late = expectLateFinal_;
  }
  bool echo = false;
  {
    std::lock_guard<std::mutex> guard(echoLock_);
    const std::u16string& text = line->Text();
    echo = !echoCopy_.empty() && EqualsIgnoringAsciiCase(text, echoCopy_);
    // The echo of a command that was never answered ends in its CR alone, so
    // the next command's echo comes on the same line, behind it.
    if (!echo && late && !echoCopy_.empty() && text.size() > echoCopy_.size()) {
      echo = EqualsIgnoringAsciiCase(std::u16string_view(text).substr(text.size() - echoCopy_.size()), echoCopy_);
    }
    // A late line of the command before says nothing about the echo of this
    // one, which may still come.
    if (echo || !late) {
      echoCopy_.clear();
      sensitiveEcho_ = false;
    }
  }
  if (echo || !late) SetReadDumpSuppressed(false);
  if (echo) {
    XLogEx(XLOG_DETAIL, u"Cx: Echo line was detected, discarding it");
    if (late) {
      // The modem is at the new command: what follows answers it.
      std::lock_guard<std::mutex> guard(queueLock_);
      expectLateFinal_ = false;
    }
    return LineAssembler::Verdict::kDone;
  }
  const bool final = line->Kind() == AnswerKind::kFinal;
  if (late) {
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      if (final) {
        expectLateFinal_ = false;
        droppedLateFinal_ = true;
      }
    }
    XLogEx(XLOG_DETAIL, u"Cx: Late answer of a timed-out command, discarding it");
    return LineAssembler::Verdict::kDone;
  }
  line->SetCursor(0);
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    if (final) finalQueued_ = true;
    queue_.push_back(std::move(line));
  }
  queueCv_.notify_all();
  return LineAssembler::Verdict::kDone;
}

}  // namespace GSM
