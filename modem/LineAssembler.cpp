#include "modem/LineAssembler.h"

namespace GSM {

namespace {
constexpr BYTE kCr = '\r';
constexpr BYTE kLf = '\n';
}  // namespace

void LineAssembler::Reset() {
  ClearLine();
  quoteTracking_.store(false, std::memory_order_relaxed);
  quoteResetRequested_.store(false, std::memory_order_relaxed);
}

void LineAssembler::ClearLine() {
  length_ = 0;
  crPending_ = false;
  atLineStart_ = false;
  joining_ = false;
  joinBase_ = 0;
  insideQuotes_ = false;
}

void LineAssembler::DropTooLong() {
  listener_.OnLineTooLong();
  ClearLine();
}

void LineAssembler::Store(BYTE b) {
  // Some steps store two bytes (a pending CR and the byte after it) or append
  // ";": every store checks the end, and a byte that does not fit starts a
  // new line after the long one is dropped.
  if (length_ >= kCapacity) DropTooLong();
  buffer_[length_++] = static_cast<char>(b);
}

void LineAssembler::Push(BYTE b) {
  if (quoteResetRequested_.exchange(false, std::memory_order_relaxed)) insideQuotes_ = false;
  if (length_ > kMaxLine) DropTooLong();

  if (quoteTracking_.load(std::memory_order_relaxed)) {
    if (b == '"') insideQuotes_ = !insideQuotes_;
    if (insideQuotes_) {
      Store(b);
      return;
    }
  }

  if (atLineStart_ && length_ == 1 && buffer_[0] == '>' && b == ' ') {
    if (crPending_) {
      Store(kCr);
      crPending_ = false;
      Store(b);
      return;
    }
    Store(b);
    listener_.OnLine(Bytes(), false);
    ClearLine();
    return;
  }

  if (b == kLf) {
    if (!crPending_) {
      Store(b);
      return;
    }
    crPending_ = false;
    EndLine();
    return;
  }

  if (b == kCr) {
    if (crPending_) {
      Store(b);
    } else {
      crPending_ = true;
    }
    return;
  }

  if (crPending_) {
    Store(kCr);
    crPending_ = false;
  }
  Store(b);
}

void LineAssembler::EndLine() {
  if (joining_) {
    // An empty line between the header and its PDU adds nothing.
    if (length_ == joinBase_) return;
    listener_.OnLine(Bytes(), true);
    ClearLine();
    return;
  }
  const bool empty = length_ == 0;
  if (!empty && listener_.OnLine(Bytes(), false) == Verdict::kJoinNext) {
    if (length_ >= kCapacity) {
      DropTooLong();
      return;
    }
    buffer_[length_++] = ';';
    joining_ = true;
    joinBase_ = length_;
    return;
  }
  ClearLine();
  atLineStart_ = empty;
}

}  // namespace GSM
