// The diagnostics window, the connection history and the About box.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgAbout.h"
#include "connmgr/ui/DlgConnectionHistory.h"
#include "connmgr/ui/DlgDiagnostics.h"
#include "connmgr/ui/LocalTimeText.h"
#include "connmgr/ui/tests/DlgFixture.h"
#include "platform/files/Files.h"
#include "platform/system/Environment.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/windows/Clipboard.h"
#include "platform/windows/DialogUnits.h"

namespace {

namespace fs = std::filesystem;

// Opens the diagnostics window over a cache that describes a ready device. The tests play the
// worker: requests stop at the recording main window, and the answers are sent to the dialog by
// hand.
class DiagnosticsTest : public DlgTest {
 protected:
  void SetUp() override {
    DlgTest::SetUp();
    // The cache is filled after the base SetUp, which empties it, and before the dialog is
    // created, so that its first look at the device finds it initialised and Run enabled.
    WriteCache([](CachedCorvexData& data) {
      data.deviceState = DeviceStateInitialized;
      data.diagnostics.deviceName = u"Wanderhawk W1";
      data.diagnostics.imei = u"356938035643809";
      data.diagnostics.imsi = u"262011234567890";
      VkCardInfo info{};
      std::u16string port = u"\\\\.\\ttyUSB2";
      // Copies the characters without a terminator. The zero-initialised structure supplies it, so
      // the brace initialisation of info must stay.
      std::char_traits<char16_t>::copy(info.ApplicationPortName, port.c_str(), port.size());
      data.cardInfo = info;
      data.signal = 20;
      data.extendedSignal = 3;
      data.network.SetPsState(5);
    });
    dialog = std::make_unique<CDlgDiagnostics>(main);
    ASSERT_TRUE(dialog->Create(CDlgDiagnostics::IDD, main));
    dialog->ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    // The window goes before its object, and both go before the base class deletes the main window
    // that is their parent.
    dialog->DestroyWindow();
    dialog.reset();
    DlgTest::TearDown();
  }
  std::unique_ptr<CDlgDiagnostics> dialog;
};

TEST_F(DiagnosticsTest, RunAsksTheWorkerAndTheAnswerFillsTheReport) {
  HWND hwnd = dialog->m_hWnd;
  EXPECT_TRUE(IsEnabled(hwnd, CDlgDiagnostics::kRun));
  EXPECT_FALSE(IsEnabled(hwnd, CDlgDiagnostics::kCopy)) << "nothing to copy yet";
  EXPECT_FALSE(IsEnabled(hwnd, CDlgDiagnostics::kSave));
  ASSERT_TRUE(driver.Click(hwnd, CDlgDiagnostics::kRun));
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_DIAGNOSTICS);
  // The same message number carries the request and the answer; the marker in wParam tells them
  // apart. The recording window does not pass the request on, so the dialog stays busy until the
  // test sends the reply below.
  EXPECT_EQ(main->posted[0].wParam, REQUEST_MARKER);
  EXPECT_TRUE(dialog->IsBusy());

  ::SendMessageW(hwnd, WM_APP_DIAGNOSTICS, REPLY_MARKER, 0);
  EXPECT_FALSE(dialog->IsBusy());
  EXPECT_TRUE(IsEnabled(hwnd, CDlgDiagnostics::kCopy));
  CString report = dialog->GetReportText();
  // The label and its blank take 14 characters, the name 18 and the line end 2, which makes the 34
  // compared here.
  EXPECT_EQ(report.Left(34), CString(u"Product Name: Wanderhawk Connect\r\n"));
  EXPECT_GE(report.Find(u"\r\nHardware Test\r\nCard name: Wanderhawk W1\r\nDriver version: n/a\r\n"), 0)
      << "a group gives the label alone; a driver version no driver told is not available";
  EXPECT_GE(report.Find(u"\r\nCard serial number\r\n"), 0) << "an empty value gives the label alone";
  // The cache holds the port with a device prefix in front of ttyUSB2; the report must show the
  // bare name.
  EXPECT_GE(report.Find(u"\r\nApplication port: ttyUSB2\r\n"), 0);
  EXPECT_GE(report.Find(u"\r\nIMEI number: 356938035643809\r\n"), 0);
  // The two figures are the signal and the extended signal from the cache, 20 and 3. Packet state
  // 5 stands for roaming and must count as registered.
  EXPECT_GE(report.Find(u"\r\nSignal strength: 20,3\r\n"), 0) << "registered while roaming";
  EXPECT_LT(report.Find(u"262011234567890"), 0) << "the IMSI is not shown";
  // Group rows are marked with small image 0, item rows with image 1.
  HWND list = ::GetDlgItem(hwnd, CDlgDiagnostics::kList);
  auto images = reinterpret_cast<HIMAGELIST>(::SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(::ImageList_GetImageCount(images), 2);
  int cx = 0, cy = 0;
  ::ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  // Reads the image index back from the list control itself, so the check covers what is drawn and
  // not only the report's text.
  auto image = [&](int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  };
  EXPECT_EQ(image(0), 0) << "Hardware Test";
  EXPECT_EQ(image(1), 1) << "Card name";
  EXPECT_EQ(image(10), 0) << "Operational Test";
  Render(hwnd, "diagnostics");

  ASSERT_TRUE(driver.Click(hwnd, CDlgDiagnostics::kCopy));
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  // The clipboard must hold exactly the text of GetReportText, line ends included. The handle
  // belongs to the clipboard, so the test unlocks it but does not free it.
  EXPECT_EQ(CString(static_cast<const WCHAR*>(::GlobalLock(data))), report);
  ::GlobalUnlock(data);
  ::CloseClipboard();

  // Another answer (the device was initialised again) empties the list.
  ::SendMessageW(hwnd, WM_APP_DIAGNOSTICS, DIAGNOSTICS_AFTER_DEVICE_CHECK, 0);
  EXPECT_FALSE(IsEnabled(hwnd, CDlgDiagnostics::kCopy));
}

TEST_F(DiagnosticsTest, RunWaitsForAnInitialisedIdleDevice) {
  // The two conditions are tried one at a time: first a busy but initialised device, then an idle
  // one that is not found. The cache does not notify the dialog in this test, so UpdateButtons has
  // to be called after each change.
  WriteCache([](CachedCorvexData& data) { data.diagnostics.busy = TRUE; });
  dialog->UpdateButtons();
  EXPECT_FALSE(IsEnabled(dialog->m_hWnd, CDlgDiagnostics::kRun));
  WriteCache([](CachedCorvexData& data) {
    data.diagnostics.busy = FALSE;
    data.deviceState = DeviceStateNotFound;
  });
  dialog->UpdateButtons();
  EXPECT_FALSE(IsEnabled(dialog->m_hWnd, CDlgDiagnostics::kRun));
}

TEST_F(DiagnosticsTest, TheSavedReportIsMarkedUtf16WithItsExtensionOrCp932ForJapanese) {
  ::SendMessageW(dialog->m_hWnd, WM_APP_DIAGNOSTICS, REPLY_MARKER, 0);
  // The thread id in the name keeps test programs that run side by side from writing the same
  // file.
  fs::path file = fs::temp_directory_path() / ("dlg-report-" + std::to_string(::GetCurrentThreadId()) + ".txt");
  std::u16string path;
  // Each byte becomes one UTF-16 unit, which is correct for a path made of ASCII characters.
  for (char c : file.string()) path += static_cast<char16_t>(c);
  // The name as typed, without the extension.
  driver.backend().QueueFileDialogAnswer(path.substr(0, path.size() - 4));
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, CDlgDiagnostics::kSave));
  ASSERT_EQ(driver.backend().FileDialogs().size(), 1u);
  EXPECT_TRUE(driver.backend().FileDialogs()[0].save);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 6u) << "the file takes the default extension";
  // The length is given because the expected bytes contain zeros, at which a plain literal would
  // end: two for the mark, then P and r with their zero high bytes.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFEP\0r\0", 6)) << "the byte-order mark, then the text";
  CString report = dialog->GetReportText();
  // Two bytes for the mark and two for each UTF-16 unit. A line end translated or a terminator
  // written along would change the size.
  EXPECT_EQ(bytes.size(), 2 + static_cast<std::size_t>(report.GetLength()) * 2);
  fs::remove(file);

  // Language 1041 is Japanese: the text is written in code page 932 without a mark, three single
  // bytes and then two for each of the two characters. Language 1033, US English, takes the marked
  // UTF-16 form, so ID becomes 2 + 4 = 6 bytes.
  EXPECT_EQ(CDlgDiagnostics::EncodeReport(u"ID \u65e5\u672c", 1041), std::string("ID \x93\xfa\x96\x7b"));
  EXPECT_EQ(CDlgDiagnostics::EncodeReport(u"ID", 1033), std::string("\xFF\xFEI\0D\0", 6));

  // What counts is a dot in the last part of the path. A dot in a folder's name does not stop the
  // extension from being added, while a leading dot in the file's name does.
  struct Row {
    const char* label;
    std::u16string typed;
    std::u16string saved;
  } rows[] = {
      {"bare name", u"/tmp/report", u"/tmp/report.txt"},
      {"own extension kept", u"/tmp/report.log", u"/tmp/report.log"},
      {"dot in a folder only", u"/tmp/my.dir/report", u"/tmp/my.dir/report.txt"},
      {"hidden-file style name kept", u"/tmp/.report", u"/tmp/.report"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CDlgDiagnostics::WithDefaultExtension(r.typed, u"*.txt"), r.saved) << r.label;
  }
}

// Runs the history dialog at a fixed moment, 20 January 2009, 10:00 UTC, with an empty history
// before and after each test. The dialog is not made in SetUp, because the tests first store the
// month files it is to show.
class HistoryTest : public DlgTest {
 protected:
  void SetUp() override {
    DlgTest::SetUp();
    ::SetEnvironmentVariableW(u"TZ", u"UTC");
    // Month names and short dates come from the C library's time locale; the expected texts are
    // those of the C locale.
    std::setlocale(LC_TIME, "C");
    ASSERT_TRUE(connmgr::FromLocalTime({2009, 1, 20, 10, 0, 0}, now));
    // The clock reads the fixture's member, so TearDown must take it out again before the fixture
    // is destroyed.
    connmgr::SetWallClockForTests([this] { return now; });
    CConnectionHistory::DeleteEntireHistory();
  }
  void TearDown() override {
    // A test that stopped before Open has no dialog to destroy.
    if (dialog) dialog->DestroyWindow();
    dialog.reset();
    connmgr::SetWallClockForTests(nullptr);
    CConnectionHistory::DeleteEntireHistory();
    DlgTest::TearDown();
  }
  void Open() {
    dialog = std::make_unique<CDlgConnectionHistory>(main);
    ASSERT_TRUE(dialog->Create(CDlgConnectionHistory::IDD, main));
    dialog->ShowWindow(SW_SHOW);
  }
  CString Cell(int row, int column) {
    return static_cast<CListCtrl*>(dialog->GetDlgItem(CDlgConnectionHistory::kList))->GetItemText(row, column);
  }
  int Rows() { return static_cast<CListCtrl*>(dialog->GetDlgItem(CDlgConnectionHistory::kList))->GetItemCount(); }

  connmgr::Time64 now = 0;
  std::unique_ptr<CDlgConnectionHistory> dialog;
};

// Stores January with two connections, then walks back over the turn of the year and forward past
// the next one, checking title, rows and totals on the way.
TEST_F(HistoryTest, MonthsGoOnAcrossYearsAndDurationsCountHoursPast24) {
  CConnectionHistory january;
  // 100000 seconds are 27 h 46 min 40 s, so this connection began on 19 January at 06:13:20. Its
  // 25 hours must appear as 25 and not roll over into a day and one hour.
  january.Records().push_back(CConnectionStatistics(now - 100000, 25 * 3600, 1000, 2000));
  january.Records().push_back(CConnectionStatistics(now - 1000, 90, 0, 24));
  // The key holds the year in the upper 16 bits and the month in the lower 16. The file has to
  // exist before Open, as the dialog reads the month while it is being created.
  ASSERT_TRUE(january.StoreMonth(2009u << 16 | 1u));
  Open();
  HWND hwnd = dialog->m_hWnd;
  EXPECT_EQ(Text(hwnd, CDlgConnectionHistory::kTitle), CString(u"January 2009"));
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, 0), CString(u"01/19/09 06:13")) << "short date and time";
  // Takes one base unit per character as the room needed: 14 characters ask for at least 14 base
  // units.
  EXPECT_GE(dialog->GetColumnWidth(0), Cell(0, 0).GetLength() * platform::windows::kDialogBaseUnitX)
      << "the column shows the whole text";
  EXPECT_EQ(Cell(0, 1), CString(u"25:00:00"));
  EXPECT_EQ(Cell(1, 1), CString(u"00:01:30"));
  // 25:00:00 and 00:01:30 add up to 25:01:30; the totals line counts hours past 24 as the cells
  // do.
  EXPECT_EQ(Text(hwnd, CDlgConnectionHistory::kTotals).Left(32), CString(u"Total duration: 25:01:30. Total "));
  Render(hwnd, "connection-history");

  ASSERT_TRUE(driver.Click(hwnd, CDlgConnectionHistory::kPrevious));
  EXPECT_EQ(Text(hwnd, CDlgConnectionHistory::kTitle), CString(u"December 2008"));
  EXPECT_EQ(Rows(), 0) << "a month without a file is empty";
  EXPECT_EQ(Text(hwnd, CDlgConnectionHistory::kTotals).Left(34), CString(u"Total duration: 00:00:00. Total vo"));
  ASSERT_TRUE(driver.Click(hwnd, CDlgConnectionHistory::kNext));
  ASSERT_TRUE(driver.Click(hwnd, CDlgConnectionHistory::kNext));
  EXPECT_EQ(dialog->GetYear(), 2009);
  EXPECT_EQ(dialog->GetMonth(), 2);
  // The dialog stands at February 2009 here, so eleven steps lead through December to January
  // 2010.
  for (int i = 0; i < 11; ++i) driver.Click(hwnd, CDlgConnectionHistory::kNext);
  EXPECT_EQ(Text(hwnd, CDlgConnectionHistory::kTitle), CString(u"January 2010"));
}

TEST_F(HistoryTest, DeletingAsksAndReportsAFailureButStillRefreshes) {
  CConnectionHistory january;
  january.Records().push_back(CConnectionStatistics(now - 100, 60, 1, 1));
  ASSERT_TRUE(january.StoreMonth(2009u << 16 | 1u));
  Open();
  ASSERT_EQ(Rows(), 1);
  // The answer is queued before the click, because the click does not return until the box has
  // been answered.
  driver.AnswerNextMessageBox(IDNO);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, CDlgConnectionHistory::kDelete));
  EXPECT_EQ(Rows(), 1);

  // A month file that cannot be deleted.
  CString file = CConnectionStatistics::GetSerializationFileName(2009u << 16 | 1u);
  ASSERT_TRUE(::SetFileAttributesW(file, FILE_ATTRIBUTE_READONLY));
  driver.AnswerNextMessageBox(IDYES);
  // Two boxes are expected from one click, the question and then the failure message, so two
  // answers are queued in that order.
  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, CDlgConnectionHistory::kDelete));
  // Counted over the whole test: the refused question, the accepted question and the failure
  // message, which is therefore the box at index 2.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].substr(0, 40), u"An error occured during deleting of the ");
  EXPECT_EQ(Rows(), 1) << "refreshed: the file is still there";

  // Makes the file deletable again, for this third attempt and also for the clean-up in TearDown.
  ASSERT_TRUE(::SetFileAttributesW(file, FILE_ATTRIBUTE_NORMAL));
  driver.AnswerNextMessageBox(IDYES);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, CDlgConnectionHistory::kDelete));
  EXPECT_EQ(Boxes().size(), 4u) << "no failure message";
  EXPECT_EQ(Rows(), 0);
}

// A start time shown in the history stays right while another thread of the
// program converts a time through the C library's one shared record.
TEST(LocalTimeText, IsRightWhileOtherThreadsConvert) {
  // This is noon UTC on 1 May, so the date falls in May 2009 in time zones on either side of UTC.
  // The other thread's time lies more than nine years away, so a mixed-up record shows at once.
  const connmgr::Time64 mine = 1241179200;  // May 2009
  const std::time_t theirs = 946684800;     // January 2000
  // Computed before the other thread starts, as the reference for the loop. The check on it also
  // comes first: an assertion that returned with the thread running would end the program.
  const CString expected = FormatLocalTime(mine, "%Y-%m-%d");
  ASSERT_EQ(expected.Left(7), CString(u"2009-05"));
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) (void)std::localtime(&theirs);
  });
  int wrong = 0;
  for (int i = 0; i < 20000; ++i) wrong += FormatLocalTime(mine, "%Y-%m-%d") != expected;
  // The flag must be set before the join, because the other thread runs until it sees it.
  stop = true;
  other.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(DlgTest, AboutNamesTheApplicationAndWidensForALongName) {
  CSettings::GetInstance().Load(u"");
  auto about = std::make_unique<CDlgAbout>(main);
  ASSERT_TRUE(about->Create(CDlgAbout::IDD, main));
  CString caption;
  about->GetWindowText(caption);
  EXPECT_EQ(caption, CString(u"About Wanderhawk Connect"));
  EXPECT_EQ(Text(about->m_hWnd, 1019), CString(u"Wanderhawk Connect"));
  // The empty u literal in front turns the version macro's narrow literal into a UTF-16 one; this
  // works as long as the macro is a string literal.
  EXPECT_EQ(Text(about->m_hWnd, 1020), CString(u"" WH_PROJECT_VERSION)) << "the program's version";
  EXPECT_EQ(Text(about->m_hWnd, 1021), CString(u"Copyright (C) Velmar nv. All rights reserved."));
  RECT normal{};
  about->GetWindowRect(&normal);
  about->ShowWindow(SW_SHOW);
  Render(about->m_hWnd, "about");
  about->DestroyWindow();

  // The application object is shared by the tests of the program, so its name is put back as soon
  // as the second box has been created. The box takes its texts and its width during Create, which
  // is why the name need not stay longer.
  LPCWSTR name = AfxGetApp()->m_pszAppName;
  AfxGetApp()->m_pszAppName = u"Wanderhawk Connect for the Very Long Product Line Name";
  about = std::make_unique<CDlgAbout>(main);
  ASSERT_TRUE(about->Create(CDlgAbout::IDD, main));
  AfxGetApp()->m_pszAppName = name;
  RECT wide{};
  about->GetWindowRect(&wide);
  EXPECT_GT(wide.right - wide.left, normal.right - normal.left);
  about->DestroyWindow();
}

// The caption's title is drawn in the frame's bold font: a name that fits in
// the dialog font but not in the caption's still widens the box.
TEST_F(DlgTest, AboutMeasuresItsCaptionInTheCaptionFont) {
  CSettings::GetInstance().Load(u"");
  HDC screen = ::CreateCompatibleDC(nullptr);
  LOGFONTW look{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof look, &look);
  look.lfWeight = FW_BOLD;
  HFONT bold = ::CreateFontIndirectW(&look);
  // The old font is selected back after each measurement, since a font must not be deleted while a
  // device context still holds it.
  auto width = [&](HGDIOBJ font, const std::u16string& text) {
    HGDIOBJ old = ::SelectObject(screen, font);
    SIZE size{};
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(screen, old);
    return static_cast<int>(size.cx);
  };
  // The longest name whose caption still fits the 225 pixels in the dialog font.
  std::u16string name = u"Wanderhawk Connect";
  const std::u16string more = u" Professional Edition for Business";
  for (char16_t c : more) {
    // Tests the name with one more character before taking it, so the loop ends with a caption of
    // at most 225 pixels in the dialog font.
    if (width(::GetStockObject(DEFAULT_GUI_FONT), u"About " + name + c) > 225) break;
    name += c;
  }
  const int inCaptionFont = width(bold, u"About " + name);
  ::DeleteObject(bold);
  ::DeleteDC(screen);
  // Without this the test would prove nothing: if the bold caption fitted too, the box would have
  // no reason to widen. It also catches the case where all the extra characters were used up
  // before the limit was reached.
  ASSERT_GT(inCaptionFont, 225) << "the name is too wide for the caption's space in the bold font";

  auto about = std::make_unique<CDlgAbout>(main);
  ASSERT_TRUE(about->Create(CDlgAbout::IDD, main));
  RECT normal{};
  about->GetWindowRect(&normal);
  about->DestroyWindow();
  LPCWSTR saved = AfxGetApp()->m_pszAppName;
  // The application keeps a bare pointer to the local string, so name must live and stay unchanged
  // until the saved pointer is put back.
  AfxGetApp()->m_pszAppName = name.c_str();
  about = std::make_unique<CDlgAbout>(main);
  ASSERT_TRUE(about->Create(CDlgAbout::IDD, main));
  AfxGetApp()->m_pszAppName = saved;
  RECT wide{};
  about->GetWindowRect(&wide);
  EXPECT_GT(wide.right - wide.left, normal.right - normal.left);
  about->ShowWindow(SW_SHOW);
  Render(about->m_hWnd, "about-long-name");
  about->DestroyWindow();
}

}  // namespace
