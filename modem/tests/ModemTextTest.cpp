// Texts the modem sends in its character set, as the device reads them: the
// idle-screen text of a UCS2 start-up, USSD answers with and without their
// data coding scheme.
#include <gtest/gtest.h>

#include <string>

#include "modem/tests/ModemFixture.h"

namespace GSM {
namespace {

using namespace testing_support;

class ModemTextTest : public ModemFixture {
 protected:
  // The USSD record the line leaves behind: state and text; {-1, ""} for none
  // (the line and the sentinel behind it post two events).
  std::pair<INT, std::u16string> UssdOf(const char* line) {
    communicator_.Clear();
    sim_.SendUnsolicited(line);
    sim_.SendUnsolicited("_OWSTAT:");  // the sentinel: every line before it is handled
    Drive([] { return S_OK; });
    communicator_.WaitForPosts(2, 5s);
    for (const auto& post : communicator_.Posts()) {
      if (post.message != WM_LIBRARY_EVENT || post.wParam != EventUssdResultArrived) continue;
      const auto* result = reinterpret_cast<const CxUssdResult*>(post.lParam);
      return {result->state, std::u16string(CxFieldText(result->text))};
    }
    return {-1, u""};
  }
};

TEST_F(ModemTextTest, IdleTextOfAUcs2StartUpIsDecoded) {
  State([](modemsim::ModemState& s) { s.maker.idleText = "Caf\xC3\xA9 Net"; });
  Start();
  ASSERT_TRUE(device_.IsUcs2StringSupport());
  EXPECT_EQ(device_.GetIdleText(), u"Caf\u00E9 Net");
}

TEST_F(ModemTextTest, UssdAnswerWithOrWithoutItsCodingScheme) {
  Start();
  ASSERT_TRUE(device_.IsUcs2StringSupport());
  using Result = std::pair<INT, std::u16string>;
  EXPECT_EQ(UssdOf("+CUSD: 0,\"00420061006C\",15"), (Result{0, u"Bal"}));
  // The coding scheme is optional: the answer is still the network's.
  EXPECT_EQ(UssdOf("+CUSD: 1,\"00420061006C\""), (Result{1, u"Bal"}));
  EXPECT_EQ(UssdOf("+CUSD: 2"), (Result{2, u""}));
}

}  // namespace
}  // namespace GSM
