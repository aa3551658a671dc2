// Flashing runs through the real serial layer, over a pty pair whose master
// the simulated modem serves.
#include <gtest/gtest.h>

#include "flashlib/CDataProvider.h"
#include "flashlib/CErrorLog.h"
#include "flashlib/FlashApi.h"
#include "flashlib/tests/support/PackageBuilder.h"
#include "flashlib/tests/support/PtyServer.h"
#include "platform/time/Clock.h"

namespace flashtest {
namespace {

using modemsim::download::Mode;

// Reads an image with the library's own provider, so a hex preloader comes back as the decoded
// bytes that end up in the modem's memory. A type that is missing gives an empty vector. The bytes
// are copied out because the provider ends with this function.
std::vector<std::uint8_t> Image(const std::vector<std::uint8_t>& package, int type) {
  CDataProvider p;
  p.SetPackage(package.data(), static_cast<DWORD>(package.size()));
  const CDataProvider::Image* img = p.GetImage(type);
  std::vector<std::uint8_t> out;
  for (const CSegmentBlock* b = img ? img->first.get() : nullptr; b; b = b->next.get())
    out.insert(out.end(), b->data.begin(), b->data.begin() + b->validLength);
  return out;
}

class PtyRunTest : public ::testing::Test {
 protected:
  PtyRunTest() { FfInitialize(4, nullptr, nullptr); }
  ~PtyRunTest() override { FfShutdown(); }

  // The order of the members matters. Virtual time starts before the others and ends after them,
  // and the server, which refers to the target and the pty pair, is built last and destroyed
  // first. FfShutdown runs in the destructor body, while they all still exist.
  platform::time::VirtualTimeScope time_;
  modemsim::download::DownloadTarget target;
  platform::serial::PtyPair pty;
  PtyServer server{target, pty, true};
};

// Goes through a complete update from download mode: query, prepare, then flash firmware and
// software. The query returns 0x1001000A and not 0, yet still fills in the revision and the mode.
// Afterwards the stored partitions and the memory are compared with the package.
TEST_F(PtyRunTest, SequenceBFromDownloadMode) {
  const auto package = BuildPartitionedPackage();
  target.SetMode(Mode::Dmss);
  const std::u16string port = pty.Path();
  FirmwareInfo info{};
  // Starts at a value the call should not deliver, so the 1 checked below must have been written
  // by it.
  DWORD downloadMode = 9;
  EXPECT_EQ(FfGetInfoDevice(2819, 0, port.c_str(), u"", &info, &downloadMode), 0x1001000Au);
  EXPECT_EQ(downloadMode, 1u);
  EXPECT_STREQ(info.revision, "2.10.0.0Hd");
  ASSERT_EQ(FfPreFlash(2819, port.c_str(), u"", nullptr, nullptr), 0u);
  ASSERT_EQ(FfFlash(2819, port.c_str(), u"", TRUE, TRUE, package.data(), static_cast<DWORD>(package.size()), nullptr,
                    nullptr),
            0u);
  const auto stored = target.Partitions();
  EXPECT_EQ(stored.size(), 8u);
  // Partitions are keyed by open type, which differs from the image type: 5 holds image 10 and 11
  // holds image 12.
  EXPECT_EQ(stored.at(5), Image(package, 10));
  EXPECT_EQ(stored.at(11), Image(package, 12));
  EXPECT_EQ(target.Ram(), Image(package, 0));
  EXPECT_EQ(pty.SlaveBaudRate(), 460800ul);
}

// Sends a raw request through the exported call; bytes of the request not listed are zero. The
// returned length tells how much of the 256-byte buffer was filled.
TEST_F(PtyRunTest, RawNvReadOverHdlc) {
  const std::u16string port = pty.Path();
  BYTE request[133] = {0x26, 0x42, 0x1F};
  BYTE response[256] = {};
  DWORD length = 0;
  ASSERT_EQ(Hdlc(2819, port.c_str(), u"", request, sizeof request, response, sizeof response, &length, nullptr), 0u);
  EXPECT_EQ(length, 135u);
  EXPECT_EQ(response[0], 0x26);
  // The digits start at offset 3 and are taken by count, so no terminating NUL is relied on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(response + 3), 20), "35612345678901234567");
  EXPECT_EQ(Cleanup(), 0u);
}

}  // namespace
}  // namespace flashtest
