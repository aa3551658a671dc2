/*
 * Scrambles a text into hexadecimal digits and back. Encoding XORs each byte with a repeating key,
 * rotates it and mixes it with its index and a running value that starts from the checksum and
 * grows with each scrambled byte. Decoding rebuilds the same running value from the bytes it
 * reads, so both loops must change together, and bytes can be read only from the front.
 */
#include "connmgr/services/Credential.h"

#include <mutex>
#include <random>
#include <vector>

namespace {

const std::uint8_t kKey[8] = {0x5A, 0xC3, 0x17, 0x9E, 0x64, 0x2B, 0xF0, 0x81};
constexpr std::size_t kPaddedBytes = 256;

// The count is taken modulo 8, and RotateRight with the same count undoes it: 0x1B rotated left by
// 3 is 0xD8, and back again.
std::uint8_t RotateLeft(std::uint8_t x, unsigned n) {
  n &= 7;
  return n == 0 ? x : static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

std::uint8_t RotateRight(std::uint8_t x, unsigned n) {
  n &= 7;
  return n == 0 ? x : static_cast<std::uint8_t>((x >> n) | (x << (8 - n)));
}

// One generator for the process, seeded once from the system's entropy: a
// generator seeded per call from the clock gives the same padding to every
// call within one tick.
std::uint8_t PaddingByte() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  // Each draw changes the generator's state, so concurrent callers must take turns.
  std::lock_guard lock(mutex);
  return static_cast<std::uint8_t>(generator() & 0xFF);
}

int HexDigit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

CString EncodeCredential(LPCWSTR text, const CredentialRandom& random) {
  CString plain(text);
  std::vector<std::uint8_t> bytes;
  // Runs one step past the last character to write the zero terminator, which is where decoding
  // stops before the padding.
  for (int i = 0; i <= plain.GetLength(); ++i) {
    WCHAR c = i < plain.GetLength() ? plain[i] : 0;
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  while (bytes.size() < kPaddedBytes) bytes.push_back(random ? random() : PaddingByte());
  std::uint32_t checksum = 0;
  // The padding is part of the sum, so it also influences the starting value that scrambles the
  // text.
  for (std::size_t i = 0; i < bytes.size(); ++i) checksum += bytes[i] ^ kKey[i % 8];

  std::vector<std::uint8_t> out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(checksum >> (8 * i)));
  std::uint32_t running = checksum;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Example for the first byte of "A", with a running low byte of 0x03: 0x41 ^ 0x5A = 0x1B,
    // rotated left by 3 is 0xD8, and 0xD8 ^ 0x03 ^ 0 = 0xDB goes out.
    std::uint8_t x = RotateLeft(static_cast<std::uint8_t>(bytes[i] ^ kKey[i % 8]), running & 7);
    out.push_back(static_cast<std::uint8_t>(x ^ (running & 0xFF) ^ (i & 0xFF)));
    // Adds the rotated byte, not the output byte. The sign extension alters only the upper bits;
    // the low byte, the only part used here, matches the 8-bit sum in DecodeCredential.
    running += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(x)));
  }
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string hex;
  for (std::uint8_t b : out) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return CString(std::u16string_view(hex));
}

CString DecodeCredential(LPCWSTR scrambled) {
  CString hex(scrambled);
  if (hex.IsEmpty() || hex.GetLength() % 2 != 0) return CString();
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < hex.GetLength(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return CString();
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  // Four checksum bytes and at least one data byte.
  if (bytes.size() < 5) return CString();
  // The checksum is stored low byte first, so this is the low byte the encoder's running value
  // started with.
  std::uint8_t running = bytes[0];
  std::vector<std::uint8_t> plain;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) {
    // Removing the running value and the index gives back the encoder's rotated byte, which is
    // also what the running value must grow by. With 0xDB and 0x03 this is 0xD8, then 0x1B, then
    // 0x41.
    std::uint8_t y = static_cast<std::uint8_t>(bytes[i + 4] ^ running ^ (i & 0xFF));
    plain.push_back(static_cast<std::uint8_t>(RotateRight(y, running & 7) ^ kKey[i % 8]));
    running = static_cast<std::uint8_t>(running + y);
  }
  std::u16string text;
  // Joins low and high bytes into characters; an odd byte left at the end is dropped.
  for (std::size_t i = 0; i + 1 < plain.size(); i += 2) {
    char16_t c = static_cast<char16_t>(plain[i] | (plain[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  CString result{std::u16string_view(text)};
  static const WCHAR kControls[] = u"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13"
                                   u"\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F";
  result.Trim(kControls);
  return result;
}
