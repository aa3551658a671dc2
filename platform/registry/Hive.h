// One hive in memory and its text form.
//
// The text form, one file per hive (UTF-8, lines ended by '\n'):
//
//   WANDERHAWK REGISTRY 1
//   ; comment lines start with a semicolon
//   [HKEY_LOCAL_MACHINE\Software\Vendor]      a key; every key has a header,
//   !protected                                 delete-protected key (optional)
//   @="default value"                          the key's default value
//   "Name"="text"                              REG_SZ with one terminator
//   "Path"=expand:"%TEMP%\x"                   REG_EXPAND_SZ with one terminator
//   "Count"=dword:0000000a                     REG_DWORD of 4 bytes
//   "Big"=qword:0000000100000000               REG_QWORD of 8 bytes
//   "Blob"=hex:01,02,ff                        REG_BINARY
//   "Odd"=hex(1):41,00                         any type as raw bytes
//
// Strings and value names are quoted with the escapes \\ \" \n \r \t and
// \uXXXX (any UTF-16 unit, so lone surrogates survive). A string value that
// is not exactly "characters then one terminator" is written as hex(type).
// Parsing is strict: any line that does not fit is a fault with its number.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/WinTypes.h"

namespace platform::registry::detail {

struct Value {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key {
  std::u16string name;  // as created
  bool deleteProtected = false;
  std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name

  Key* Find(std::u16string_view name) const;
  // The values in creation order.
  const std::vector<Value>& Values() const { return values_; }
  // By name, ignoring case, in constant time: a key may hold many values.
  Value* FindValue(std::u16string_view name);
  const Value* FindValue(std::u16string_view name) const;
  // Appends a value whose name the key does not hold yet.
  void AddValue(Value value);
  // Removes the value of that name; false when there is none.
  bool RemoveValue(std::u16string_view name);
  std::unique_ptr<Key> Clone() const;

 private:
  std::vector<Value> values_;
  std::unordered_map<std::u16string, std::size_t> valueIndex_;  // folded name to position in values_
};

// Splits a key path on backslashes (and nothing else), dropping empty parts.
std::vector<std::u16string> SplitPath(std::u16string_view path);

// A key name that the text form can hold: no control characters, no lone
// surrogates, at most 255 characters, not empty.
bool IsValidKeyName(std::u16string_view name);

std::string Serialize(const Key& root, std::string_view rootName);

struct ParseError {
  std::size_t line = 0;
  std::string what;
};

// Parses a hive whose keys must all lie under `rootName`.
std::optional<ParseError> Parse(std::string_view text, std::string_view rootName, Key& root);

}  // namespace platform::registry::detail
