// The placeholder table of the updater's texts ("{ProductName}" and its
// value), and the process-wide one that the pages' labels use.
#pragma once

#include <vector>

#include "platform/core/CString.h"
#include "updater/Resources.h"

namespace updater {

class CResolver {
 public:
  struct Entry {
    CString key;
    CString value;
  };

  // Overwrites the value of an existing key or appends a new entry.
  void Set(const CString& key, const CString& value);
  // Deletes the first entry with that key.
  void Remove(const CString& key);
  bool Has(const CString& key) const;
  // Replaces every occurrence of every key (entries in order) by its value;
  // true when anything was replaced.
  bool Resolve(CString& text) const;
  // "{ProductName}" from `title`; "{SupportedCardName}" when `names` holds
  // exactly one; "{SupportedCardNames}" (each name after eight blanks, joined
  // by "\n") when it holds any.
  void Init(const CStringSet& names, const CString& title);
  void Clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

CResolver& Placeholders();

}  // namespace updater
