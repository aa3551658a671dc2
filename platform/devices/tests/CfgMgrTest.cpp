// Configuration Manager calls over the fake tree.
#include "platform/devices/CfgMgr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/devices/FakeDeviceTree.h"
#include "platform/devices/tests/DeviceTestSupport.h"

namespace platform::devices {
namespace {

// Checks the Configuration Manager calls against a fake tree holding one USB card with three
// functions. The tests plug the card, take device numbers from Plug or Find, and pass them to the
// CM_ functions, looking at return codes as well as at what failed calls leave in their outputs.
// Since instance numbers last for the whole process, tests compare numbers with each other and not
// with fixed values.
class CfgMgrTest : public testing::DeviceTest {
 protected:
  DeviceSpec Card() {
    return DeviceSpec::UsbCard(0x12D1, 0x1001, u"42")
        .Modem(0, u"Modem", u"COM7")
        .Port(1, u"App", u"COM8")
        .Port(2, u"Diag", u"COM9");
  }
  std::u16string Id(DEVINST node) {
    WCHAR buffer[MAX_DEVICE_ID_LEN + 1];
    if (CM_Get_Device_IDW(node, buffer, MAX_DEVICE_ID_LEN + 1, 0) != CR_SUCCESS) return u"<none>";
    return buffer;
  }
  FakeDeviceTree tree_;
};

TEST_F(CfgMgrTest, WalkParentChildrenAndSiblings) {
  DEVINST card = tree_.Plug(Card());
  DEVINST root = 0;
  ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  DEVINST parent = 0xCCCC;
  ASSERT_EQ(CM_Get_Parent(&parent, card, 0), CR_SUCCESS);
  EXPECT_EQ(parent, root);
  EXPECT_EQ(CM_Get_Parent(&parent, root, 0), CR_NO_SUCH_DEVNODE);
  // A failed parent query stores 0 over the number left by the successful call before it.
  EXPECT_EQ(parent, 0u);

  std::vector<std::u16string> children;
  DEVINST child = 0;
  // The first child comes from the card, the following ones from the previous child, until the
  // sibling call fails. This also proves the order: functions come back as they were plugged.
  for (CONFIGRET r = CM_Get_Child(&child, card, 0); r == CR_SUCCESS; r = CM_Get_Sibling(&child, child, 0)) {
    children.push_back(Id(child));
    DEVINST back = 0;
    CM_Get_Parent(&back, child, 0);
    EXPECT_EQ(back, card);
  }
  EXPECT_EQ(children, (std::vector<std::u16string>{u"USB\\VID_12D1&PID_1001&MI_00\\42&0000",
                                                    u"USB\\VID_12D1&PID_1001&MI_01\\42&0001",
                                                    u"USB\\VID_12D1&PID_1001&MI_02\\42&0002"}));
  EXPECT_EQ(CM_Get_Child(&child, child, 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Get_Child(nullptr, card, 0), CR_INVALID_POINTER);
  EXPECT_EQ(CM_Get_Child(&child, card, 1), CR_INVALID_FLAG);
}

TEST_F(CfgMgrTest, StatusOfActiveInactiveAndDriverlessNodes) {
  DeviceSpec card = Card();
  // children[1] is MI_01 and children[2] is MI_02, in the order Card() adds them. MI_02 loses its
  // driver but has no problem code of its own, so the CM_PROB_FAILED_INSTALL expected below is
  // derived by Node::Problem.
  card.children[1].NotStarted(CM_PROB_FAILED_START);
  card.children[2].hasDriver = false;
  DEVINST node = tree_.Plug(card);
  struct Row {
    const char* label;
    const char16_t* find;
    ULONG status;
    ULONG problem;
  } rows[] = {
      {"started function", u"MI_00", DN_DRIVER_LOADED | DN_STARTED, 0},
      {"function that failed to start", u"MI_01", DN_DRIVER_LOADED | DN_HAS_PROBLEM, CM_PROB_FAILED_START},
      {"function without a driver", u"MI_02", DN_HAS_PROBLEM, CM_PROB_FAILED_INSTALL},
  };
  for (const auto& row : rows) {
    // Preset to a value no row expects, so an output the call did not fill makes the comparison
    // fail.
    ULONG status = 0xCCCC;
    ULONG problem = 0xCCCC;
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, tree_.Find(row.find), 0), CR_SUCCESS) << row.label;
    EXPECT_EQ(status, row.status) << row.label;
    EXPECT_EQ(problem, row.problem) << row.label;
  }
  ULONG status = 0;
  ULONG problem = 0;
  EXPECT_EQ(CM_Get_DevNode_Status(&status, nullptr, node, 0), CR_INVALID_POINTER);
  // Starting the function also clears its earlier problem code; otherwise Node::Status would still
  // report DN_HAS_PROBLEM and withhold DN_STARTED.
  ASSERT_TRUE(tree_.SetStarted(tree_.Find(u"MI_01"), true));
  CM_Get_DevNode_Status(&status, &problem, tree_.Find(u"MI_01"), 0);
  EXPECT_EQ(status, static_cast<ULONG>(DN_DRIVER_LOADED | DN_STARTED));
}

TEST_F(CfgMgrTest, GoneNodeAndReplugKeepsItsNumber) {
  DEVINST card = tree_.Plug(Card());
  DEVINST modem = tree_.Find(u"MI_00");
  ASSERT_TRUE(tree_.Unplug(card));
  ULONG status = 0;
  ULONG problem = 0;
  // A known number whose node is gone gives CR_NO_SUCH_DEVINST, while locating a missing device by
  // its id, further down, gives CR_NO_SUCH_DEVNODE.
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, modem, 0), CR_NO_SUCH_DEVINST);
  DEVINST out = 0xCCCC;
  EXPECT_EQ(CM_Get_Parent(&out, modem, 0), CR_NO_SUCH_DEVINST);
  EXPECT_EQ(out, 0u);
  WCHAR id[16];
  EXPECT_EQ(CM_Get_Device_IDW(modem, id, 16, 0), CR_NO_SUCH_DEVINST);
  WCHAR wanted[] = u"USB\\VID_12D1&PID_1001\\42";
  EXPECT_EQ(CM_Locate_DevNodeW(&out, wanted, 0), CR_NO_SUCH_DEVNODE);
  // NumberFor remembers ids after removal, so the card and its modem function return under their
  // old numbers.
  EXPECT_EQ(tree_.Plug(Card()), card);
  EXPECT_EQ(tree_.Find(u"MI_00"), modem);
  EXPECT_EQ(CM_Locate_DevNodeW(&out, wanted, 0), CR_SUCCESS);
  EXPECT_EQ(out, card);
}

TEST_F(CfgMgrTest, DeviceIdBufferSizes) {
  DEVINST card = tree_.Plug(Card());
  const std::u16string id = u"USB\\VID_12D1&PID_1001\\42";
  WCHAR buffer[40];
  // A filler that does not occur in the id shows which characters the call wrote. The id has 24
  // characters: a length of 23 is refused, 24 fits without a terminator, and 40 leaves room for
  // one.
  std::fill(std::begin(buffer), std::end(buffer), u'\x2222');
  // One short: refused, untouched.
  EXPECT_EQ(CM_Get_Device_IDW(card, buffer, static_cast<ULONG>(id.size() - 1), 0), CR_BUFFER_SMALL);
  EXPECT_EQ(buffer[0], u'\x2222');
  // Exactly the length: filled without a terminator, as Windows does.
  EXPECT_EQ(CM_Get_Device_IDW(card, buffer, static_cast<ULONG>(id.size()), 0), CR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer, id.size()), id);
  EXPECT_EQ(buffer[id.size()], u'\x2222');
  EXPECT_EQ(CM_Get_Device_IDW(card, buffer, 40, 0), CR_SUCCESS);
  EXPECT_EQ(buffer[id.size()], u'\0');
  EXPECT_EQ(CM_Get_Device_IDW(card, nullptr, 40, 0), CR_INVALID_POINTER);
}

TEST_F(CfgMgrTest, PlugRefusesDuplicatesAndUnknownParents) {
  DEVINST card = tree_.Plug(Card());
  EXPECT_EQ(tree_.Plug(Card()), 0u);
  // The same device is accepted under the card just below, so the unknown parent is the reason for
  // this refusal, and the failed attempt left nothing behind.
  EXPECT_EQ(tree_.Plug(DeviceSpec::Node(u"WHPXRBUS\\VID_12D1&PID_1001_FF_NET\\1", GUID_DEVCLASS_NET), 0x7FFF), 0u);
  DEVINST child = tree_.Plug(DeviceSpec::Node(u"WHPXRBUS\\VID_12D1&PID_1001_FF_NET\\1", GUID_DEVCLASS_NET), card);
  ASSERT_NE(child, 0u);
  DEVINST parent = 0;
  CM_Get_Parent(&parent, child, 0);
  EXPECT_EQ(parent, card);
  EXPECT_FALSE(tree_.Unplug(0x7FFF));
}

TEST_F(CfgMgrTest, EjectTakesTheSubtreeAway) {
  const DEVINST card = tree_.Plug(Card());
  const DEVINST port = tree_.Find(u"&MI_01");
  DEVINST root = 0;
  ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), CR_SUCCESS);
  // 77 and the 'x' in `name` are markers: they show that refused requests leave the veto type
  // alone and that a successful one sets it and empties the name.
  PNP_VETO_TYPE veto = 77;
  WCHAR name[16] = {u'x', 0};
  EXPECT_EQ(CM_Request_Device_EjectW(card, &veto, name, 16, 1), CR_INVALID_FLAG);
  EXPECT_EQ(CM_Request_Device_EjectW(root, &veto, name, 16, 0), CR_INVALID_DEVNODE);
  EXPECT_EQ(veto, 77) << "untouched on failure";
  ASSERT_EQ(CM_Request_Device_EjectW(card, &veto, name, 16, 0), CR_SUCCESS);
  EXPECT_EQ(veto, PNP_VetoTypeUnknown);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(tree_.Find(u"42"), 0u);
  ULONG status = 0;
  ULONG problem = 0;
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, port, 0), CR_NO_SUCH_DEVINST);
  // The veto outputs may be null. The error here comes from the card being gone already.
  EXPECT_EQ(CM_Request_Device_EjectW(card, nullptr, nullptr, 0, 0), CR_NO_SUCH_DEVINST);
}

}  // namespace
}  // namespace platform::devices
