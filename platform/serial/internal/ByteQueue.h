// A FIFO of bytes in one growing ring: appends at the back, takes and drops at
// the front or the back without moving the bytes that stay.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace platform::serial::detail {

class ByteQueue {
 public:
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  void Append(const unsigned char* data, std::size_t n) {
    if (n == 0) return;
    Reserve(size_ + n);
    std::size_t tail = (head_ + size_) % ring_.size();
    std::size_t first = std::min(n, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, data, first);
    std::memcpy(ring_.data(), data + first, n - first);
    size_ += n;
  }

  // Copies up to n bytes from the front without removing them.
  std::size_t Peek(unsigned char* out, std::size_t n) const {
    n = std::min(n, size_);
    if (n == 0) return 0;
    std::size_t first = std::min(n, ring_.size() - head_);
    std::memcpy(out, ring_.data() + head_, first);
    std::memcpy(out + first, ring_.data(), n - first);
    return n;
  }

  std::size_t Take(unsigned char* out, std::size_t n) {
    n = Peek(out, n);
    DropFront(n);
    return n;
  }

  void DropFront(std::size_t n) {
    n = std::min(n, size_);
    size_ -= n;
    head_ = size_ == 0 ? 0 : (head_ + n) % ring_.size();
  }

  void DropBack(std::size_t n) {
    size_ -= std::min(n, size_);
    if (size_ == 0) head_ = 0;
  }

  void Clear() { size_ = head_ = 0; }

 private:
  void Reserve(std::size_t need) {
    if (need <= ring_.size()) return;
    std::vector<unsigned char> bigger(std::max<std::size_t>(need, std::max<std::size_t>(4096, ring_.size() * 2)));
    Peek(bigger.data(), size_);
    ring_.swap(bigger);
    head_ = 0;
  }

  std::vector<unsigned char> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace platform::serial::detail
