// Assembles the bytes that the modem sends into lines.
//
// A line ends with CR LF (ITU-T V.250 5.7.1: result codes and information
// text are framed by S3 S4). A lone LF, a CR not followed by LF and a second
// CR are kept as bytes of the line, so "AT+CGMR" CR CR LF is the line
// "AT+CGMR" CR: the echo of the command with its terminator. Empty lines are
// not passed on. The SMS text prompt "> " (3GPP TS 27.005 3.5.1) has no line
// end: after an empty line, ">" followed by a space completes it at once.
//
// The owner may ask to join the next line to the one just passed ("+CMT:"
// and "+CDS:" headers are followed by their PDU on a line of their own,
// 27.005 3.4.1): the assembler then appends ";" and the next non-empty line
// behind it and passes the whole as one line.
//
// A line holds at most 1023 bytes. A longer one is dropped with a call of
// OnLineTooLong; what follows the dropped part arrives as a new line. Every
// byte stored is checked against the buffer's end.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

class LineAssembler {
 public:
  static constexpr std::size_t kCapacity = 1024;   // buffer, as the line once had its terminator
  static constexpr std::size_t kMaxLine = 1023;    // longest line passed on

  enum class Verdict { kDone, kJoinNext };

  class Listener {
   public:
    virtual ~Listener() = default;
    // A complete non-empty line; joined is true for a header joined with
    // the line that followed it. kJoinNext (honoured only when joined is
    // false) keeps the line and joins the next one to it.
    virtual Verdict OnLine(std::string_view bytes, bool joined) = 0;
    // A line was longer than kMaxLine and has been dropped.
    virtual void OnLineTooLong() = 0;
  };

  explicit LineAssembler(Listener& listener) : listener_(listener) {}

  // Takes the next received byte. Runs on the receiving thread only.
  void Push(BYTE b);

  // Forgets the line being received and every state (receiving thread, or
  // while no bytes arrive).
  void Reset();

  // While on, bytes between double quotes are stored as they come, line ends
  // included (quoted texts that span lines). May be called from any thread.
  void SetQuoteTracking(bool on) { quoteTracking_.store(on, std::memory_order_relaxed); }

  // Asks that the inside-quotes state be cleared before the next byte; may be
  // called from any thread (the engine does it when it sends a command).
  void RequestQuoteReset() { quoteResetRequested_.store(true, std::memory_order_relaxed); }

  // Bytes stored so far (tests).
  std::size_t Length() const { return length_; }

 private:
  void Store(BYTE b);
  void DropTooLong();
  void EndLine();
  void ClearLine();
  std::string_view Bytes() const { return std::string_view(buffer_.data(), length_); }

  Listener& listener_;
  std::array<char, kCapacity> buffer_{};
  std::size_t length_ = 0;
  bool crPending_ = false;
  bool atLineStart_ = false;
  bool joining_ = false;
  std::size_t joinBase_ = 0;  // length of header and ";" while joining
  std::atomic<bool> quoteTracking_{false};  // written by the engine's caller, read by the receiver
  bool insideQuotes_ = false;
  std::atomic<bool> quoteResetRequested_{false};
};

}  // namespace GSM
