/*
 * Keeps placeholder keys with their values in insertion order and substitutes them into texts. Set
 * keeps each key unique, so a search may stop at its first match. Because Resolve works through
 * the entries in order, a key inside an earlier entry's value is replaced too.
 */
#include "updater/Resolver.h"

namespace updater {

void CResolver::Set(const CString& key, const CString& value) {
  for (auto& entry : entries_) {
    if (entry.key == key) {
      entry.value = value;
      return;
    }
  }
  entries_.push_back({key, value});
}

void CResolver::Remove(const CString& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.erase(it);
      return;
    }
  }
}

bool CResolver::Has(const CString& key) const {
  for (const auto& entry : entries_) {
    if (entry.key == key) return true;
  }
  return false;
}

bool CResolver::Resolve(CString& text) const {
  bool replaced = false;
  // Replace stands left of "||" so that it runs for each entry, even after an earlier one has
  // matched.
  for (const auto& entry : entries_) replaced = text.Replace(entry.key, entry.value) > 0 || replaced;
  return replaced;
}

void CResolver::Init(const CStringSet& names, const CString& title) {
  Set(u"{ProductName}", title);
  if (names.size() == 1) Set(u"{SupportedCardName}", names[0]);
  if (!names.empty()) {
    CString all;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) all += u"\n";
      all += u"        ";
      all += names[i];
    }
    Set(u"{SupportedCardNames}", all);
  }
}

CResolver& Placeholders() {
  static CResolver resolver;
  return resolver;
}

}  // namespace updater
