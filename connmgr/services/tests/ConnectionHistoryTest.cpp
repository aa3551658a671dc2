/*
 * Checks how connection records are kept: their encoding as bytes, the month files that hold those
 * bytes, and the texts shown for volumes and speeds. The encoding tests work in memory; the
 * fixture's tests go through real files and move now_, the clock the records read. A record starts
 * at its first Update, measures time and speed in later ones, and reaches the file of its start
 * month through Reset or SaveToHistory. A save reads the month, adds the record and replaces the
 * file by way of a temporary one, so several tests look for what is left in the folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/ConnectionStatistics.h"
#include "connmgr/services/tests/ServicesTestSupport.h"

namespace {

std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> out;
  for (int v : values) out.push_back(static_cast<BYTE>(v));
  return out;
}

TEST(HistoryFile, OneRecordByteForByte) {
  // 2009-05-01 12:00:00 UTC, 90 seconds, 1 000 000 bytes each way.
  std::vector<BYTE> bytes = CConnectionHistory::Encode({CConnectionStatistics(1241179200, 90, 1000000, 1000000)});
  // After the two-byte count each record takes 24 bytes: 4 for the marker, 8 for the start and 4
  // each for duration, sent and received. Numbers are stored low byte first, so 1241179200, which
  // is 0x49FAE440, begins with 40 E4 FA 49. Files already written depend on this layout.
  EXPECT_EQ(bytes, Bytes({
                       0x01, 0x00,                                      // count
                       0x0A, 0x00, 0x00, 0x80,                          // time marker 0x8000000A
                       0x40, 0xE4, 0xFA, 0x49, 0x00, 0x00, 0x00, 0x00,  // start, 64-bit
                       0x5A, 0x00, 0x00, 0x00,                          // duration 90
                       0x40, 0x42, 0x0F, 0x00,                          // sent 1 000 000
                       0x40, 0x42, 0x0F, 0x00,                          // received
                   }));
  std::vector<CConnectionStatistics> back;
  ASSERT_TRUE(CConnectionHistory::Decode(bytes, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], CConnectionStatistics(1241179200, 90, 1000000, 1000000));
}

TEST(HistoryFile, CountEncodings) {
  struct Row {
    const char* label;
    std::size_t count;
    // A 16-bit count of 0xFFFF is the sign that a 32-bit count follows. So 0xFFFE is the largest
    // count written directly, and 0xFFFF itself already needs six bytes: FF FF, then FF FF 00 00.
    std::vector<BYTE> prefix;
  } rows[] = {
      {"no records", 0, Bytes({0x00, 0x00})},
      {"below 0xFFFF in 16 bits", 0xFFFE, Bytes({0xFE, 0xFF})},
      {"0xFFFF takes the 32-bit form", 0xFFFF, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<CConnectionStatistics> records(r.count, CConnectionStatistics(1, 2, 3, 4));
    std::vector<BYTE> bytes = CConnectionHistory::Encode(records);
    // For 0xFFFE records that is 2 + 24 * 65534 = 1572818 bytes.
    ASSERT_EQ(bytes.size(), r.prefix.size() + 24 * r.count);
    EXPECT_TRUE(std::equal(r.prefix.begin(), r.prefix.end(), bytes.begin()));
    std::vector<CConnectionStatistics> back;
    ASSERT_TRUE(CConnectionHistory::Decode(bytes, back));
    EXPECT_EQ(back.size(), r.count);
  }
  // The 64-bit form is read back too (a file cannot hold that many records,
  // so only its count is checked against the length).
  std::vector<CConnectionStatistics> back;
  // A 32-bit count of 0xFFFFFFFF in turn announces a 64-bit one. Here it says 0x100000001 records
  // with no bytes after it and is refused; the same form with a count of 0 is a complete, empty
  // list.
  EXPECT_FALSE(CConnectionHistory::Decode(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 1, 0, 0, 0}), back));
  EXPECT_TRUE(CConnectionHistory::Decode(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), back));
}

TEST(HistoryFile, LegacyThirtyTwoBitStart) {
  // Without the marker a record takes 16 bytes, so the first four bytes have to tell the forms
  // apart: 0x8000000A announces a 64-bit start, while 0x49FAE440 is the start itself.
  std::vector<BYTE> legacy = Bytes({0x01, 0x00,              // count
                                    0x40, 0xE4, 0xFA, 0x49,  // start, signed 32-bit, no marker
                                    0x5A, 0x00, 0x00, 0x00, 0x40, 0x42, 0x0F, 0x00, 0x40, 0x42, 0x0F, 0x00});
  std::vector<CConnectionStatistics> back;
  ASSERT_TRUE(CConnectionHistory::Decode(legacy, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], CConnectionStatistics(1241179200, 90, 1000000, 1000000));
}

TEST(HistoryFile, TotalsBeyondThirtyTwoBitsSaturateTheField) {
  // The duration 0x100000005 and the sent total 0x100000001 do not fit 32 bits and must be held at
  // the largest value; the received total 0xFFFFFFFF just fits.
  std::vector<BYTE> bytes =
      CConnectionHistory::Encode({CConnectionStatistics(1, 0x1'0000'0005LL, 0x1'0000'0001ULL, 0xFFFFFFFFULL)});
  std::vector<CConnectionStatistics> back;
  ASSERT_TRUE(CConnectionHistory::Decode(bytes, back));
  // The field is read back as unsigned; a signed reading would give -1 here.
  EXPECT_EQ(back[0].GetDuration(), 0xFFFFFFFFLL);
  EXPECT_EQ(back[0].GetBytesSent(), 0xFFFFFFFFu) << "not wrapped to 1";
  EXPECT_EQ(back[0].GetBytesReceived(), 0xFFFFFFFFu);
}

TEST(HistoryFile, DamagedBytesAreRefusedKeepingTheWholeRecords) {
  // Two records make 2 + 2 * 24 = 50 bytes. Cutting three leaves the first record whole and 21
  // bytes of the second, so one intact record is expected.
  std::vector<BYTE> good = CConnectionHistory::Encode({CConnectionStatistics(5, 6, 7, 8), CConnectionStatistics(9, 1, 2, 3)});
  struct Row {
    const char* label;
    // The 32-bit count 0x40000000 is chosen with care: times 24 it is a multiple of 2^32, so a
    // length check done in 32 bits would wrap to 0 and accept it.
    std::vector<BYTE> bytes;
    std::size_t intact;  // whole records before the damage
  } rows[] = {
      {"empty file", {}, 0},
      {"one byte", Bytes({0x01}), 0},
      {"cut in the second record", std::vector<BYTE>(good.begin(), good.end() - 3), 1},
      {"a count far beyond the length", Bytes({0xFF, 0xFE, 0x0A, 0x00, 0x00, 0x80}), 0},
      {"a 32-bit count beyond the length", Bytes({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40}), 0},
      {"a count beyond the records present", [&good] {
         auto b = good;
         // Raises the count from 2 to 9 while the bytes stay the same.
         b[0] = 9;
         return b;
       }(), 2},
      {"bytes after the last record", [&good] {
         auto b = good;
         b.push_back(0);
         return b;
       }(), 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<CConnectionStatistics> back;
    // False does not mean an empty result: the records read before the damage are handed over, and
    // the tests of damaged months rely on that.
    EXPECT_FALSE(CConnectionHistory::Decode(r.bytes, back));
    ASSERT_EQ(back.size(), r.intact);
    if (r.intact > 0) {
      EXPECT_EQ(back[0], CConnectionStatistics(5, 6, 7, 8));
    }
  }
}

class History : public test::ServicesTest {
 protected:
  std::filesystem::path MonthFile(int year, int month) {
    char name[64];
    // The name is put together here independently of the program, so a changed file name makes
    // these tests fail.
    std::snprintf(name, sizeof name, "ConnectionHistory_%04d_%02d.bin", year, month);
    return HistoryFolder() / name;
  }
  connmgr::Time64 LocalMidMonth(int year, int month) {
    connmgr::Time64 t = 0;
    // Noon on the 15th, local time, is far enough from both ends of the month that the seconds
    // added or taken off by the tests cannot move a record into another file.
    connmgr::FromLocalTime({year, month, 15, 12, 0, 0}, t);
    return t;
  }
};

TEST_F(History, ARecordIsAppendedToItsStartMonth) {
  now_ = LocalMidMonth(2009, 5);
  CConnectionStatistics record;
  // The first Update sets the start to now_; the second one, 90 seconds later, gives the duration.
  record.Update(0, 0);
  now_ += 90;
  record.Update(1000000, 2000000);
  EXPECT_EQ(record.GetDuration(), 90);
  // Speeds are in bits per second, rounded down: 8000000 / 90 gives 88888.
  EXPECT_EQ(record.GetUploadSpeed(), 1000000u * 8 / 90);
  // Reset writes the record to the history first and only then clears it.
  record.Reset();
  EXPECT_EQ(record.GetStartTime(), 0);

  // A record that ends in the second it began has a duration of 0 and is saved all the same.
  CConnectionStatistics second;
  second.Update(5, 5);
  second.Reset();
  std::string bytes = ReadFile(MonthFile(2009, 5));
  ASSERT_EQ(bytes.size(), 2u + 2 * 24);
  EXPECT_EQ(bytes[0], 2);

  CConnectionHistory history;
  // A month is passed as one number, with the year in the upper 16 bits and the month in the
  // lower.
  EXPECT_EQ(history.LoadMonth((2009u << 16) | 5), CConnectionHistory::LoadResult::Loaded);
  ASSERT_EQ(history.Records().size(), 2u);
  EXPECT_EQ(history.Records()[0].GetBytesReceived(), 2000000u);
  // The save writes to this name and then renames it, so nothing may be left under it.
  EXPECT_FALSE(std::filesystem::exists(MonthFile(2009, 5).string() + ".tmp"));
}

TEST_F(History, TwoSamplesInOneSecondKeepTheSpeeds) {
  CConnectionStatistics record;
  record.Update(0, 0);
  now_ += 2;
  record.Update(2000, 4000);
  // 2000 bytes in 2 seconds are 1000 bytes, or 8000 bits, per second.
  EXPECT_EQ(record.GetUploadSpeed(), 8000u);
  // No time has passed since the last sample, so a new speed would mean a division by zero. The
  // old speeds stay, while the totals still move on.
  record.Update(999999, 999999);
  EXPECT_EQ(record.GetUploadSpeed(), 8000u);
  EXPECT_EQ(record.GetDownloadSpeed(), 16000u);
  EXPECT_EQ(record.GetBytesSent(), 999999u);
}

TEST_F(History, ADamagedMonthIsMovedAsideAndTheSaveKept) {
  // The first text claims five records but ends after one marker; the second is too short even for
  // the count.
  for (const char* damage : {"\x05\x00\x0A\x00\x00\x80", "\x01"}) {
    SCOPED_TRACE(damage[0]);
    now_ = LocalMidMonth(2010, 2);
    // Starts each round with an empty folder, otherwise the moved-aside file of the first round
    // would be counted in the second.
    std::filesystem::remove_all(HistoryFolder());
    // The length is given explicitly because the first text contains zero bytes, at which a plain
    // string would end.
    WriteFile(MonthFile(2010, 2), std::string(damage, damage[0] == 1 ? 1 : 6));
    CConnectionStatistics record(now_, 30, 100, 200);
    EXPECT_TRUE(record.SaveToHistory());
    CConnectionHistory history;
    ASSERT_EQ(history.LoadMonth((2010u << 16) | 2), CConnectionHistory::LoadResult::Loaded);
    ASSERT_EQ(history.Records().size(), 1u);
    EXPECT_EQ(history.Records()[0].GetBytesReceived(), 200u);
    int asideFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HistoryFolder())) {
      asideFiles += entry.path().filename().string().find(".damaged-") != std::string::npos;
    }
    EXPECT_EQ(asideFiles, 1) << "the damaged file stays for the user";
  }
}

// A month file cut in its last record still shows its whole records, and the
// next save keeps them in the new month file while the damaged one is moved
// aside; deleting the history removes the moved-aside copy too.
TEST_F(History, ADamagedMonthKeepsItsWholeRecordsUntilTheHistoryIsDeleted) {
  now_ = LocalMidMonth(2010, 3);
  std::vector<BYTE> good = CConnectionHistory::Encode({CConnectionStatistics(now_ - 60, 6, 7, 8),
                                                       CConnectionStatistics(now_ - 30, 1, 2, 3)});
  // Takes three bytes off the second record, so only the first can still be read.
  WriteFile(MonthFile(2010, 3), std::string(good.begin(), good.end() - 3));
  CConnectionHistory shown;
  EXPECT_EQ(shown.LoadMonth((2010u << 16) | 3), CConnectionHistory::LoadResult::Damaged);
  ASSERT_EQ(shown.Records().size(), 1u);
  EXPECT_EQ(shown.Records()[0].GetBytesSent(), 7u);

  EXPECT_TRUE(CConnectionStatistics(now_, 30, 100, 200).SaveToHistory());
  CConnectionHistory saved;
  ASSERT_EQ(saved.LoadMonth((2010u << 16) | 3), CConnectionHistory::LoadResult::Loaded);
  // Two and not three: the cut record is not in the new file, only its remains are in the
  // moved-aside copy.
  ASSERT_EQ(saved.Records().size(), 2u);
  EXPECT_EQ(saved.Records()[0].GetBytesSent(), 7u);
  EXPECT_EQ(saved.Records()[1].GetBytesReceived(), 200u);

  // Has the ending of a moved-aside copy but not the name of a month file, so deleting the history
  // must leave it.
  WriteFile(HistoryFolder() / "other.bin.damaged-1", "x");
  EXPECT_TRUE(CConnectionHistory::DeleteEntireHistory());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(HistoryFolder())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"other.bin.damaged-1"}) << "only the history's own files go";
}

TEST_F(History, AMissingMonthIsEmptyAndDeletingTheHistory) {
  EXPECT_FALSE(CConnectionHistory::DeleteEntireHistory()) << "no history folder";
  CConnectionHistory history;
  EXPECT_EQ(history.LoadMonth((2011u << 16) | 1), CConnectionHistory::LoadResult::NotFound);
  // Asking for a month has created the folder in the meantime, so this call succeeds where the
  // first one failed.
  EXPECT_TRUE(CConnectionHistory::DeleteEntireHistory()) << "an empty folder";
  // Two zero bytes are a valid month with a count of 0. The length is needed because the text
  // would otherwise end at its first zero.
  WriteFile(MonthFile(2011, 1), std::string("\0\0", 2));
  WriteFile(MonthFile(2011, 2), std::string("\0\0", 2));
  WriteFile(HistoryFolder() / "other.bin", "x");
  EXPECT_TRUE(CConnectionHistory::DeleteEntireHistory());
  EXPECT_FALSE(std::filesystem::exists(MonthFile(2011, 1)));
  EXPECT_TRUE(std::filesystem::exists(HistoryFolder() / "other.bin"));
}

// The month files name the times and volumes of the user's connections:
// only the user reads them, also one written before by a program that made
// it readable to all.
TEST_F(History, MonthFilesAreTheUsersAlone) {
  namespace fs = std::filesystem;
  now_ = LocalMidMonth(2012, 4);
  EXPECT_TRUE(CConnectionStatistics(now_, 30, 100, 200).SaveToHistory());
  // Masking with perms::all compares just the read, write and execute bits, which must be exactly
  // read and write for the owner.
  EXPECT_EQ(fs::status(MonthFile(2012, 4)).permissions() & fs::perms::all, fs::perms(0600)) << "a new month";

  std::vector<BYTE> old = CConnectionHistory::Encode({CConnectionStatistics(now_ - 60, 6, 7, 8)});
  WriteFile(MonthFile(2012, 5), std::string(old.begin(), old.end()));
  // Opens the existing file to group and others; a save that kept the old file's permissions would
  // leave it that way.
  fs::permissions(MonthFile(2012, 5), fs::perms(0644));
  // The record starts in May while now_ is still in April, so it is the start that picks the file.
  EXPECT_TRUE(CConnectionStatistics(LocalMidMonth(2012, 5), 30, 100, 200).SaveToHistory());
  EXPECT_EQ(fs::status(MonthFile(2012, 5)).permissions() & fs::perms::all, fs::perms(0600)) << "a month saved again";
}

// A save killed between its temporary write and the rename leaves a whole
// copy of the month: start-up removes it, and so does deleting the history.
TEST_F(History, CopiesOfUnfinishedSavesGoAtStartAndWithTheHistory) {
  namespace fs = std::filesystem;
  now_ = LocalMidMonth(2012, 6);
  EXPECT_TRUE(CConnectionStatistics(now_, 30, 100, 200).SaveToHistory());
  const fs::path unfinished = MonthFile(2012, 6).string() + ".tmp";
  // A full copy under the temporary name is what a save stopped before its rename leaves behind.
  WriteFile(unfinished, ReadFile(MonthFile(2012, 6)));
  WriteFile(HistoryFolder() / "other.bin.tmp", "x");

  EXPECT_TRUE(CConnectionHistory::RemoveUnfinishedSaves());
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_TRUE(fs::exists(MonthFile(2012, 6))) << "the month itself stays";
  EXPECT_TRUE(fs::exists(HistoryFolder() / "other.bin.tmp")) << "only the history's own files go";
  // True means that no unfinished copy remains, not that one was removed.
  EXPECT_TRUE(CConnectionHistory::RemoveUnfinishedSaves()) << "nothing left to remove";

  // The copy was removed above and is put back to check that deleting the history takes it too.
  WriteFile(unfinished, ReadFile(MonthFile(2012, 6)));
  EXPECT_TRUE(CConnectionHistory::DeleteEntireHistory());
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_FALSE(fs::exists(MonthFile(2012, 6)));
}

TEST_F(History, FileNameAndFolder) {
  CString name = CConnectionStatistics::GetSerializationFileName((2009u << 16) | 5);
  // The last 30 characters are the backslash and the whole file name, so the month must be padded
  // to two digits.
  EXPECT_EQ(name.Right(30), CString(u"\\ConnectionHistory_2009_05.bin"));
  // Asking for the name is enough to create the folder.
  EXPECT_TRUE(std::filesystem::is_directory(HistoryFolder()));
}

// The month a record is filed under stays right while another part of the
// program converts times through the C library's one shared record.
TEST(LocalTimeOfARecord, IsRightWhileOtherThreadsConvert) {
  const connmgr::Time64 mine = 1241179200;  // May 2009
  const std::time_t theirs = 946684800;     // January 2000
  // Taken before the other thread starts, so it cannot be disturbed itself.
  const connmgr::LocalTime expected = connmgr::ToLocalTime(mine);
  ASSERT_EQ(expected.year, 2009);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) (void)std::localtime(&theirs);
  });
  int wrong = 0;
  // A clash depends on timing. Many rounds make it likely to show, but a single run without one
  // does not rule it out.
  for (int i = 0; i < 20000; ++i) {
    connmgr::LocalTime local = connmgr::ToLocalTime(mine);
    // Wrong results are counted and checked after the join. An ASSERT in this loop would leave the
    // test with the thread still running, and destroying a thread that is not joined ends the
    // program.
    wrong += local.year != expected.year || local.month != expected.month || local.day != expected.day;
  }
  stop = true;
  other.join();
  EXPECT_EQ(wrong, 0);
}

TEST(StatisticsTexts, VolumesAndSpeeds) {
  struct Row {
    // Volumes are divided by 1024 and speeds by 1000, so 150000 reads 146 kB but 150 kb/s, and
    // 1023 is still in bytes while its speed is already 1.0 kb/s. The value needs 64 bits for the
    // last row, 2^32, which would be 0 in 32.
    std::uint64_t value;
    const char16_t* volume;
    const char16_t* speed;
  } rows[] = {
      {999, u"999 B", u"999 b/s"},
      {1023, u"1023 B", u"1.0 kb/s"},
      {1024, u"1.0 kB", u"1.0 kb/s"},
      {150000, u"146 kB", u"150 kb/s"},
      {1048576, u"1.0 MB", u"1.0 Mb/s"},
      {0x40000000, u"1.0 GB", u"1.1 Gb/s"},
      {0x1'0000'0000ULL, u"4.0 GB", u"4.3 Gb/s"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(CConnectionStatisticsHelper::FormatVolume(r.value), CString(r.volume));
    EXPECT_EQ(CConnectionStatisticsHelper::FormatSpeed(r.value), CString(r.speed));
  }
}

}  // namespace
