// Loads the built plug-in as the connection manager does and checks its contract.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Ussd/Ussd.h"
#include "platform/system/DynamicLibrary.h"

namespace {

// GoogleTest builds a new fixture for each test, so the plug-in is opened again for each one
// through that fixture's own `library_`.
class UssdPlugin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library_.Open(WH_USSD_LIBRARY)) << library_.error(); }
  template <class F>
  F* Export(const char* name) {
    // F comes from decltype of the header's declaration, so the calls below are type-checked
    // against Ussd.h although the symbol is found by name at run time.
    return library_.Function<F>(name);
  }
  platform::system::DynamicLibrary library_;
};

TEST_F(UssdPlugin, EveryExportFailsAndLeavesItsArgumentsAlone) {
  auto* init = Export<decltype(UssdInit)>("UssdInit");
  auto* isSim = Export<decltype(UssdIsSimSupported)>("UssdIsSimSupported");
  auto* getMenu = Export<decltype(UssdGetMenu)>("UssdGetMenu");
  auto* getCommand = Export<decltype(UssdGetCommand)>("UssdGetCommand");
  auto* format = Export<decltype(UssdFormatResponse)>("UssdFormatResponse");
  auto* shutDown = Export<decltype(UssdShutDown)>("UssdShutDown");
  // Stops the test before a missing export could be called through a null pointer.
  ASSERT_TRUE(init && isSim && getMenu && getCommand && format && shutDown);

  const WCHAR appName[] = u"Wanderhawk Connect";
  EXPECT_EQ(init(0x0409, appName), 1);

  const WCHAR imsi[] = u"262011234567890";
  // Neither TRUE nor FALSE, so a write of either value would show.
  BOOL supported = 0x5A5A5A5A;
  EXPECT_EQ(isSim(imsi, &supported), 1);
  EXPECT_EQ(supported, 0x5A5A5A5A);

  HMENU menu = reinterpret_cast<HMENU>(0x1234);
  EXPECT_EQ(getMenu(&menu), 1);
  EXPECT_EQ(menu, reinterpret_cast<HMENU>(0x1234));

  std::array<WCHAR, kUssdCommandChars> buffer;
  buffer.fill(0xA5A5);
  // Both ends of the id range, 144 and 288, share one buffer; the fill pattern must survive both
  // calls.
  for (UINT id : {kUssdFirstCommandId, kUssdLastCommandId}) {
    EXPECT_EQ(getCommand(id, nullptr, buffer.data()), 1);
  }
  for (WCHAR c : buffer) ASSERT_EQ(c, 0xA5A5);

  int a = 1, b = 2, c = 3;
  EXPECT_EQ(format(7, &a, &b, &c), 1);
  EXPECT_EQ(a + b + c, 6);
  EXPECT_EQ(shutDown(), 1);
}

TEST_F(UssdPlugin, ExportsNothingElse) {
  // The export map keeps the application object and helpers private.
  EXPECT_EQ(library_.Symbol("theApp"), nullptr);
  // The mangled name of CUssdApp::InitInstance(), in which 8 and 12 are the lengths of the two
  // names.
  EXPECT_EQ(library_.Symbol("_ZN8CUssdApp12InitInstanceEv"), nullptr);
}

}  // namespace
