/*
 * Starts the library for each test, gathers its log lines and notices, and offers helpers to
 * repeat calls and compare stored partitions with the package. Log lines arrive without a user
 * pointer and find the fixture through a static pointer, whereas notices carry the fixture as
 * their user argument. The pointer is set before FfInitialize and cleared after FfShutdown, so
 * lines from both are kept.
 */
#include "flashlib/tests/support/FlashFixture.h"

#include "flashlib/CDataProvider.h"

namespace flashtest {

FlashFixture* FlashFixture::current_ = nullptr;

FlashFixture::FlashFixture() {
  current_ = this;
  // The weight is shared state of the log class, so it is reset before each test to keep results
  // independent of the test order.
  CErrorLog::ResetMainImageWeight();
  FfInitialize(4, &Hook, nullptr);
}

FlashFixture::~FlashFixture() {
  FfShutdown();
  current_ = nullptr;
}

// Narrows each character, which is enough for the plain text that tests look for. With no live
// fixture the line is dropped.
int FlashFixture::Hook(const WCHAR* text) {
  if (current_) {
    std::string s;
    for (const WCHAR* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    current_->lines.push_back(std::move(s));
  }
  return 0;
}

int FlashFixture::Notify(int code, DWORD value, void* user) {
  auto* self = static_cast<FlashFixture*>(user);
  // Recorded before onNotice runs, so the test's callback already finds the current notice in the
  // list.
  self->notices.emplace_back(code, value);
  if (self->onNotice) self->onNotice(code, value);
  return 0;
}

bool FlashFixture::Logged(const std::string& text) const {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

FfStatus FlashFixture::UntilSettled(const std::function<FfStatus()>& fn, int rounds) {
  // As the updater does: wait for the device to come back before each call.
  auto call = [&] {
    // One millisecond past the re-enumeration time, so the device is due back when fn runs.
    if (!target.Present()) platform::time::Advance(target.MutableConfig().reenumerateMs + 1);
    return fn();
  };
  FfStatus status = call();
  // Counting starts at 1 because one call has been made. If the last round still answers
  // 0x10000003, that status is returned for the test to judge.
  for (int i = 1; i < rounds && status == 0x10000003; ++i) status = call();
  return status;
}

std::vector<std::uint8_t> FlashFixture::PackageImage(int type) const {
  CDataProvider p;
  p.SetPackage(package.data(), static_cast<DWORD>(package.size()));
  const CDataProvider::Image* img = p.GetImage(type);
  std::vector<std::uint8_t> out;
  if (!img) return out;
  for (const CSegmentBlock* b = img->first.get(); b; b = b->next.get())
    out.insert(out.end(), b->data.begin(), b->data.begin() + b->validLength);
  return out;
}

void FlashFixture::ExpectPartitionsFromPackage(const std::map<int, int>& openTypeToImageType) {
  const auto stored = target.Partitions();
  // The count catches partitions that should not be there; the loop below finds missing or
  // differing ones.
  EXPECT_EQ(stored.size(), openTypeToImageType.size());
  for (auto [open, type] : openTypeToImageType) {
    const auto it = stored.find(open);
    if (it == stored.end()) {
      // Reports and carries on, so one run lists each missing partition.
      ADD_FAILURE() << "open type " << open << " not written";
      continue;
    }
    // Not EXPECT_EQ: a differing image of megabytes would be printed whole.
    EXPECT_TRUE(it->second == PackageImage(type)) << "open type " << open << " differs from image type " << type;
  }
}

}  // namespace flashtest
