// The SIM store's copy on its own: its errors, which records raise a
// message, the status of an assembled message, and the parts that the
// read-all found whole.
#include <gtest/gtest.h>

#include "modem/SmsStorage.h"
#include "modem/tests/DeviceTestSupport.h"

namespace GSM {
namespace {

using testing_support::RecordingCommunicator;

// Builds a received record at SIM location 1. With total 1 the part and reference arguments are
// ignored and the concatenation fields stay zero, so the record is a single message. From total 2
// on, the default reference 7 makes parts belong together unless a test says otherwise.
CxPhysicalSmsMessage Part(INT index, INT part, INT total, INT status, const char16_t* text, INT reference = 7) {
  CxPhysicalSmsMessage m{};
  m.location = 1;
  m.index = index;
  m.type = CxSmsTypeDeliver;
  m.status = status;
  CxTextOut(m.number, 22, u"+4930123");
  CxTextOut(m.text, 161, text);
  if (total > 1) {
    m.concatenated = 1;
    m.reference = reference;
    m.total = total;
    m.part = part;
  }
  return m;
}

class SmsStorageTest : public testing::Test {
 protected:
  // The store refuses additions and removals until it is ready, so each test starts with that
  // already set.
  SmsStorageTest() { storage_.SetReady(true); }
  // Collects pointers into the posted blocks, in posting order; nothing is copied.
  std::vector<const CxLogicalSmsMessage*> Messages() {
    std::vector<const CxLogicalSmsMessage*> out;
    for (const auto& post : communicator_.Posts()) {
      if (post.wParam == EventLogicalSmsMessageArrived) {
        out.push_back(reinterpret_cast<const CxLogicalSmsMessage*>(post.lParam));
      }
    }
    return out;
  }

  RecordingCommunicator communicator_;
  // Declared after the communicator it is built with, so it is constructed later and destroyed
  // earlier.
  SmsStorage storage_{communicator_};
};

TEST_F(SmsStorageTest, RefusalsLeaveTheCopyAsItWas) {
  const CxPhysicalSmsMessage m = Part(3, 1, 1, 1, u"read");
  ASSERT_EQ(storage_.AddMessage(&m), S_OK);
  // The same record again has the same index 3, and an index may be held once.
  EXPECT_EQ(storage_.AddMessage(&m), CxMakeLibraryError(CX_E_DUPLICATE_INDEX));
  EXPECT_EQ(storage_.AddMessage(nullptr), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(storage_.RemoveMessage(4), CxMakeLibraryError(CX_E_UNKNOWN_INDEX));
  EXPECT_EQ(storage_.Count(), 1u);
  // Clear drops the ready state together with the records, so the calls below fail for that reason
  // before index 3 is considered.
  storage_.Clear();
  EXPECT_FALSE(storage_.IsReady());
  EXPECT_EQ(storage_.AddMessage(&m), CxMakeLibraryError(CX_E_SMS_STORE_NOT_READY));
  EXPECT_EQ(storage_.RemoveMessage(3), CxMakeLibraryError(CX_E_SMS_STORE_NOT_READY));
  EXPECT_EQ(storage_.Count(), 0u);
}

TEST_F(SmsStorageTest, OnlyAnUnreadReceivedMessageIsRaised) {
  const CxPhysicalSmsMessage read = Part(1, 1, 1, 1, u"read");
  // The draft has status 0 just like the unread message and differs in its type, which shows that
  // status alone does not raise a message.
  CxPhysicalSmsMessage draft = Part(2, 1, 1, 0, u"draft");
  draft.type = CxSmsTypeSubmit;
  const CxPhysicalSmsMessage unread = Part(3, 1, 1, 0, u"new");
  ASSERT_EQ(storage_.AddMessage(&read), S_OK);
  ASSERT_EQ(storage_.AddMessage(&draft), S_OK);
  ASSERT_EQ(storage_.AddMessage(&unread), S_OK);
  ASSERT_EQ(Messages().size(), 1u);
  const CxLogicalSmsMessage& message = *Messages()[0];
  EXPECT_EQ(message.concatenated, 0);
  EXPECT_EQ(message.complete, 1);
  EXPECT_EQ(message.indexCount, 1);
  EXPECT_EQ(message.indices[0], 3);
  EXPECT_EQ(std::u16string(message.text), u"new");
  // The index array and the text live inside the one block.
  const auto* block = reinterpret_cast<const BYTE*>(&message);
  // With one index the layout is header, one INT, then the text, so the text starts sizeof(INT)
  // after the array.
  EXPECT_EQ(reinterpret_cast<const BYTE*>(message.indices), block + sizeof(CxLogicalSmsMessage));
  EXPECT_EQ(reinterpret_cast<const BYTE*>(message.text), block + sizeof(CxLogicalSmsMessage) + sizeof(INT));
}

TEST_F(SmsStorageTest, LastUnreadOrUnsentPartDecidesTheStatus) {
  // Parts 1 (read) and 3 (unsent) are there; part 2 arrives unread.
  const CxPhysicalSmsMessage one = Part(10, 1, 3, 1, u"a");
  const CxPhysicalSmsMessage three = Part(12, 3, 3, 2, u"c");
  const CxPhysicalSmsMessage two = Part(11, 2, 3, 0, u"b");
  ASSERT_EQ(storage_.AddMessage(&one), S_OK);
  ASSERT_EQ(storage_.AddMessage(&three), S_OK);
  EXPECT_TRUE(Messages().empty());
  ASSERT_EQ(storage_.AddMessage(&two), S_OK);
  ASSERT_EQ(Messages().size(), 1u);
  // "Last" goes by part number, not by arrival: part 2 came last with status 0, but part 3 with
  // status 2 decides.
  EXPECT_EQ(Messages()[0]->status, 2);
  EXPECT_EQ(std::u16string(Messages()[0]->text), u"abc");
  EXPECT_EQ(Messages()[0]->reference, 7);
}

TEST_F(SmsStorageTest, PartsOfAWholeMessageFoundAtSyncAreNotTakenAgain) {
  // Indexes 0 and 1 form a whole message and index 2 is a lone first part. All three share
  // reference 7, number and total, so just the pairing at sync tells them apart.
  const CxPhysicalSmsMessage old[] = {Part(0, 1, 2, 1, u"old1"), Part(1, 2, 2, 1, u"old2"), Part(2, 1, 2, 1, u"half")};
  ASSERT_EQ(storage_.Replace(old, 3), S_OK);
  EXPECT_EQ(storage_.Count(), 3u);
  // A new message with the same reference: its part 2 completes the
  // unfinished part 1 found at sync, never the old whole message.
  const CxPhysicalSmsMessage newTwo = Part(3, 2, 2, 0, u"-new2");
  ASSERT_EQ(storage_.AddMessage(&newTwo), S_OK);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(std::u16string(Messages()[0]->text), u"half-new2");
  // The indexes follow the part numbers: part 1 lies at index 2, part 2 at index 3.
  EXPECT_EQ(std::vector<INT>(Messages()[0]->indices, Messages()[0]->indices + 2), (std::vector<INT>{2, 3}));
  // Both first parts now belong to whole messages, so neither is offered for another one.
  EXPECT_EQ(storage_.FindPart(7, CxSmsTypeDeliver, u"+4930123", 2, 1), nullptr);
  // Null is accepted together with a count of zero and empties the copy.
  ASSERT_EQ(storage_.Replace(nullptr, 0), S_OK);
  EXPECT_EQ(storage_.Count(), 0u);
}

TEST_F(SmsStorageTest, FindPartComparesTheNumberIgnoringCase) {
  CxPhysicalSmsMessage part = Part(5, 1, 2, 1, u"x");
  // A sender may be a name instead of digits, which is where letter case matters.
  CxTextOut(part.number, 22, u"Bank");
  ASSERT_EQ(storage_.AddMessage(&part), S_OK);
  EXPECT_NE(storage_.FindPart(7, CxSmsTypeDeliver, u"BANK", 2, 1), nullptr);
  // Part number and reference must both match; the stored record is part 1 of reference 7.
  EXPECT_EQ(storage_.FindPart(7, CxSmsTypeDeliver, u"BANK", 2, 2), nullptr);
  EXPECT_EQ(storage_.FindPart(8, CxSmsTypeDeliver, u"Bank", 2, 1), nullptr);
}

}  // namespace
}  // namespace GSM
