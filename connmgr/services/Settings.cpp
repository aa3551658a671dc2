/*
 * Gathers the program's options from the command line, the built-in INI text and the registry into
 * one object, which then answers most queries from memory. Load comes first: until it has run the
 * members hold their initial values, the start-up shortcut has no path and the validity check
 * passes. Setters change the member and write the registry in the textual form that Load parses,
 * so a value survives a restart. The update schedule links several methods, as the interval and
 * the retry delay feed the next check time, which is stored as local-time text. The last-network
 * texts go through a mutex because two threads use them.
 */
#include "connmgr/services/Settings.h"

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/RegistryNames.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/internal/TextUtil.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "support/CommandLine.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

using connmgr::Time64;

namespace {

const WCHAR kSection[] = u"Application";
const WCHAR kDefaultUpdatesUrl[] = u"https://update.velmar.example/wanderhawk/update.xml";
const WCHAR kDefaultLogoLink[] = u"https://support.velmar.example/";
// The schedule is computed in seconds, so the day and minute counts from the registry are
// multiplied by these before they are stored.
constexpr Time64 kDay = 24 * 60 * 60;
constexpr Time64 kMinute = 60;

// Case is ignored, and whatever is neither "True" nor "Yes" counts as FALSE, including "1" and an
// empty text.
BOOL IsTrueText(const CString& text) { return text.CompareNoCase(u"True") == 0 || text.CompareNoCase(u"Yes") == 0; }

// "%d-%d-%d %d:%d:%d" pieces in order; 2000-1-1 0:0:0 where the text is
// empty or its pieces form no calendar time.
Time64 ParseNextUpdateTime(const CString& text) {
  // The pieces overwrite these defaults from left to right, so a short text keeps the rest:
  // "2024-5" becomes 2024-5-1 0:0:0.
  connmgr::LocalTime local{2000, 1, 1, 0, 0, 0};
  int* fields[] = {&local.year, &local.month, &local.day, &local.hour, &local.minute, &local.second};
  int start = 0, index = 0;
  for (;;) {
    CString piece = text.Tokenize(u"- :", start);
    // Tokenize makes start negative when no piece is left, which for an empty text happens at
    // once. The index test ignores a seventh piece, which would otherwise be written past the end
    // of fields.
    if (start < 0 || index == 6) break;
    piece.Trim();
    *fields[index++] = connmgr::detail::DecimalValue(piece);
  }
  Time64 time = 0;
  if (connmgr::FromLocalTime(local, time)) return time;
  // The fallback lies in the past, so a missing or damaged registry value makes the update check
  // due immediately instead of blocking it.
  connmgr::FromLocalTime({2000, 1, 1, 0, 0, 0}, time);
  return time;
}

}  // namespace

CSettings& CSettings::GetInstance() {
  static CSettings instance;
  return instance;
}

void CSettings::Load(LPCWSTR commandLine) { Load(commandLine, CIniHelper::GetInstance()); }

// The order of the steps matters in places: a value used as a fallback must be read before the
// value that falls back on it, and loaded_ is set last.
void CSettings::Load(LPCWSTR commandLine, const CIniHelper& ini) {
  // A null command line is treated as an empty one, which leaves all five switches off.
  CommandLine switches(commandLine != nullptr ? commandLine : u"");
  log_ = switches.hasArg(u"log");
  stop_ = switches.hasArg(u"stop");
  bulldoze_ = switches.hasArg(u"bulldoze");
  noshow_ = switches.hasArg(u"noshow");
  addshortcut_ = switches.hasArg(u"addshortcut");

  extendedSystrayMenu_ = ini.GetBool(kSection, u"ExtendedSystrayMenu", FALSE);
  basicViewOnly_ = ini.GetBool(kSection, u"BasicViewOnly", FALSE);
  foreignConnectionFriendlyMode_ = ini.GetBool(kSection, u"ForeignConnectionFriendlyMode", TRUE);
  allowAutoStartChange_ = ini.GetBool(kSection, u"AllowAutoStartChange", FALSE);
  allowAutoConnectChange_ = ini.GetBool(kSection, u"AllowAutoConnectChange", FALSE);

  // Must come before the GetAutoConnect call below, which uses this member as its fallback when
  // the registry has no value.
  autoConnectDefault_ = ini.GetString(kSection, u"AutoConnect", u"False");
  autoConnect_ = GetAutoConnect(TRUE);

  CString mode = ini.GetString(kSection, u"TechnologyPreferencesMode", u"Auto");
  // An unknown word selects Auto, so a typing error in the INI text leaves visibility to the last
  // known device support.
  technologyPreferencesMode_ = mode.CompareNoCase(u"AlwaysHide") == 0   ? TechnologyAlwaysHide
                               : mode.CompareNoCase(u"AlwaysShow") == 0 ? TechnologyAlwaysShow
                                                                        : TechnologyAuto;
  // Three levels: the user's registry value, else the INI default, else "True". The value matters
  // for visibility only in Auto mode.
  lastTechnologySelectionModeSupported_ = IsTrueText(
      CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"LastTechnologySelectionModeSupported",
                                      ini.GetString(kSection, u"TechnologyPreferencesSupportedDefault", u"True")));

  roamingAware_ = ini.GetBool(kSection, u"RoamingAware", TRUE);
  CString signal = ini.GetString(kSection, u"SignalStrengthMode", u"Extended5Bars");
  // Unrecognised text ends in Extended5Bars. The two WCDMA modes are stored even if the device
  // lacks the signal, as GetSignalStrengthMode makes that decision at each call.
  signalStrengthMode_ = signal.CompareNoCase(u"Standard5Bars") == 0 ? Standard5Bars
                        : signal.CompareNoCase(u"Wcdma5Bars") == 0  ? Wcdma5Bars
                        : signal.CompareNoCase(u"Wcdma4Bars") == 0  ? Wcdma4Bars
                                                                    : Extended5Bars;
  userNamePasswordSupported_ = ini.GetBool(kSection, u"UserNamePasswordSupported", TRUE);

  autoProfiles_ = IsTrueText(CRegistryHelper::ReadString(kApplicationSettingsKey, u"AutoProfiles", u"True"));

  smsSupported_ = ini.GetBool(kSection, u"SmsSupported", TRUE);
  phoneBookSupported_ = ini.GetBool(kSection, u"PhoneBookSupported", FALSE);
  multipleRecipientsSupported_ = ini.GetBool(kSection, u"MultipleRecipientsSupported", FALSE);
  allowSmsCharSetChange_ = ini.GetBool(kSection, u"AllowSmsCharSetChange", FALSE);
  CString charSet = CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"SmsCharSet",
                                                    ini.GetString(kSection, u"SmsCharSet", u"Gsm"));
  smsCharSet_ = charSet.CompareNoCase(u"Unicode") == 0 ? SmsCharSetUnicode : SmsCharSetGsm;

  companyName_ = ini.GetString(kSection, u"CompanyName", u"Velmar nv");
  forceFocusAllowed_ = ini.GetBool(kSection, u"ForceFocusAllowed", FALSE);
  {
    std::lock_guard lock(lastNetworkMutex_);
    lastSelectedNetworkName_ = CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"LastSelectedNetworkName", u"");
    lastNetworkName_ = CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"LastNetworkName", u"");
    lastMccMnc_ = CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"LastMccMnc", u"");
  }

  nextUpdateTime_ = ParseNextUpdateTime(CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"NextUpdateTime", u""));
  // GetDaysBetweenUpdates has already replaced values below 1, so the product is at least one day;
  // the default of 30 gives 2,592,000 seconds.
  daysBetweenUpdates_ = static_cast<Time64>(GetDaysBetweenUpdates()) * kDay;
  DWORD minutes = CRegistryHelper::ReadDword(kApplicationSettingsKey, u"MinutesDelayAfterFailedUpdate", 30);
  // The signed comparison catches both 0 and values from 0x80000000 up, which turn negative.
  // Without it a failed update could be due again at once; the default of 30 gives 1,800 seconds.
  if (static_cast<int>(minutes) < 1) minutes = 30;
  delayAfterFailedUpdate_ = static_cast<Time64>(minutes) * kMinute;

  connectionUsageSupported_ = ini.GetBool(kSection, u"ConnectionUsageSupported", FALSE);
  connectionHistorySupported_ = ini.GetBool(kSection, u"ConnectionHistorySupported", FALSE);
  networkSelectionSupported_ = ini.GetBool(kSection, u"NetworkSelectionSupported", FALSE);
  pinChangeSupported_ = ini.GetBool(kSection, u"PinChangeSupported", FALSE);
  checkForUpdatesSupported_ = ini.GetBool(kSection, u"CheckForUpdatesSupported", FALSE);
  updatesUrl_ = ini.GetString(kSection, u"UpdatesUrl", kDefaultUpdatesUrl);
  // The credential belongs to the deployment: the installer's registry value
  // when there is one, else the (normally empty) built-in value.
  updatesAuthenticationString_ = CRegistryHelper::ReadString(
      kApplicationSettingsKey, u"UpdatesAuthenticationString", ini.GetString(kSection, u"UpdatesAuthenticationString", u""));
  // -1 marks a size as not configured, and a single one is enough to make GetTcpWindowSizes return
  // FALSE.
  gprsWinSize_ = ini.GetInt(kSection, u"GprsWinSize", -1);
  edgeWinSize_ = ini.GetInt(kSection, u"EdgeWinSize", -1);
  umtsWinSize_ = ini.GetInt(kSection, u"UmtsWinSize", -1);
  hsxpaWinSize_ = ini.GetInt(kSection, u"HsxpaWinSize", -1);

  CString back = ini.GetString(kSection, u"BackColor", u"");
  CString fore = ini.GetString(kSection, u"ForeColor", u"");
  CString bullets = ini.GetString(kSection, u"BulletsColor", u"");
  CString images = ini.GetString(kSection, u"ConnectionStatisticImagesColor", u"");
  ApplyColorTexts(back, fore, bullets, images);

  logoLink_ = ini.GetString(kSection, u"LogoLink", kDefaultLogoLink);
  logoTooltip_ = ini.GetString(kSection, u"LogoTooltip", u"VELMAR SUPPORT");
  CString led = ini.GetString(kSection, u"LedEvent", u"None");
  ledEvent_ = led.CompareNoCase(u"Sms") == 0 ? LedEventSms : led.CompareNoCase(u"Roaming") == 0 ? LedEventRoaming : LedEventNone;
  showMissingSimDialog_ = ini.GetBool(kSection, u"ShowMissingSimDialog", FALSE);

  WCHAR startup[MAX_PATH] = {};
  // If the folder cannot be found the path is not set, and the shortcut methods treat an empty
  // path as "no shortcut possible".
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, startup))) {
    startupShortcutPath_ = CString(startup) + u"\\" + connmgr::GetApplicationName() + u".lnk";
  }
  loaded_ = TRUE;
}

BOOL CSettings::IsValid() const {
  // Before Load, or when user names and passwords are supported, the answer is TRUE without
  // consulting the profiles.
  if (!loaded_ || userNamePasswordSupported_) return TRUE;
  const CAutoProfiles& profiles = CAutoProfiles::GetInstance();
  return profiles.IsEmpty() || !profiles.HasCredentials();
}

BOOL CSettings::HasAutoProfiles() const { return !CAutoProfiles::GetInstance().IsEmpty(); }

void CSettings::SetAutoProfiles(BOOL value) {
  // The text written must be one that IsTrueText understands, since Load reads this value back
  // through it.
  autoProfiles_ = value;
  CRegistryHelper::WriteString(kApplicationSettingsKey, u"AutoProfiles", value ? u"True" : u"False");
}

void CSettings::SetSmsCharSet(SmsCharSet value) {
  smsCharSet_ = value;
  // Load recognises "Unicode" and takes other text as Gsm, so these spellings must stay in step
  // with the comparison there.
  CRegistryHelper::WriteString(kApplicationSettingsKey, u"SmsCharSet", value == SmsCharSetUnicode ? u"Unicode" : u"Gsm");
}

void CSettings::SetLastTechnologySelectionModeSupported(BOOL value) {
  lastTechnologySelectionModeSupported_ = value;
  CRegistryHelper::WriteString(kApplicationSettingsKey, u"LastTechnologySelectionModeSupported",
                               value ? u"True" : u"False");
}

namespace {

// Updates one of the last-network texts in memory and then in the registry, using the same private
// copy for both. The registry write happens after the lock is released, so readers do not wait for
// it. Memory and registry stay in step because one thread does the writing; with two, the writes
// could land in a different order.
void SetGuarded(std::mutex& mutex, CString& field, LPCWSTR valueName, LPCWSTR text) {
  CString value(text);
  {
    std::lock_guard lock(mutex);
    field = value;
  }
  CRegistryHelper::WriteString(kApplicationSettingsKey, valueName, value);
}

}  // namespace

void CSettings::SetLastMccMnc(LPCWSTR text) { SetGuarded(lastNetworkMutex_, lastMccMnc_, u"LastMccMnc", text); }
void CSettings::SetLastNetworkName(LPCWSTR text) { SetGuarded(lastNetworkMutex_, lastNetworkName_, u"LastNetworkName", text); }
void CSettings::SetLastSelectedNetworkName(LPCWSTR text) {
  SetGuarded(lastNetworkMutex_, lastSelectedNetworkName_, u"LastSelectedNetworkName", text);
}

// Returns a copy made under the lock. A reference would let the caller read the text while the
// worker replaces it.
CString CSettings::GetLastMccMnc() const {
  std::lock_guard lock(lastNetworkMutex_);
  return lastMccMnc_;
}
CString CSettings::GetLastNetworkName() const {
  std::lock_guard lock(lastNetworkMutex_);
  return lastNetworkName_;
}
CString CSettings::GetLastSelectedNetworkName() const {
  std::lock_guard lock(lastNetworkMutex_);
  return lastSelectedNetworkName_;
}

BOOL CSettings::GetAutoConnect(BOOL reread) const {
  if (!reread) return autoConnect_.load();
  // Before Load the default is still empty, so "False" stands in. A fresh read does not update
  // autoConnect_, so the two forms of this call can differ.
  CString fallback = autoConnectDefault_.IsEmpty() ? CString(u"False") : autoConnectDefault_;
  return IsTrueText(CRegistryHelper::ReadUserString(kProfileKey, u"AutoConnect", fallback));
}

// Without persist the change lasts for this run only, and GetAutoConnect(TRUE) goes on returning
// what the registry holds.
void CSettings::SetAutoConnect(BOOL value, BOOL persist) {
  autoConnect_ = value;
  if (persist) CRegistryHelper::WriteString(kProfileKey, u"AutoConnect", value ? u"True" : u"False");
}

SignalStrengthMode CSettings::GetSignalStrengthMode() const {
  // The check is made at each call because device support can change while the program runs. The
  // configured mode is kept, so it takes effect again once WCDMA is reported.
  if ((signalStrengthMode_ == Wcdma5Bars || signalStrengthMode_ == Wcdma4Bars) &&
      !CachedCorvex::GetInstance().IsWcdmaSignalSupported()) {
    return Standard5Bars;
  }
  return signalStrengthMode_;
}

BOOL CSettings::IsTechnologyPreferencesVisible() const {
  return technologyPreferencesMode_ == TechnologyAlwaysShow ||
         (technologyPreferencesMode_ == TechnologyAuto && lastTechnologySelectionModeSupported_);
}

// The four outputs are filled in even when the result is FALSE. With 16384 for gprs and -1 for the
// others, the caller gets 16384 and FALSE, so it must test the result first.
BOOL CSettings::GetTcpWindowSizes(int& gprs, int& edge, int& umts, int& hsxpa) const {
  gprs = gprsWinSize_;
  edge = edgeWinSize_;
  umts = umtsWinSize_;
  hsxpa = hsxpaWinSize_;
  return gprs != -1 && edge != -1 && umts != -1 && hsxpa != -1;
}

BOOL CSettings::IsUpdateCheckDue() const { return connmgr::WallClockNow() >= nextUpdateTime_; }

void CSettings::SetNextUpdateTime(BOOL completed) {
  // Counts from now, not from the previous due time. With the defaults a completed check moves the
  // next one 30 days ahead, a failed one 30 minutes.
  nextUpdateTime_ = connmgr::WallClockNow() + (completed ? daysBetweenUpdates_ : delayAfterFailedUpdate_);
  connmgr::LocalTime local = connmgr::ToLocalTime(nextUpdateTime_);
  CString text;
  // ParseNextUpdateTime must be able to read this back: local time, six numbers in this order,
  // without padding, such as "2024-5-7 8:3:0".
  text.Format(u"%d-%d-%d %d:%d:%d", local.year, local.month, local.day, local.hour, local.minute, local.second);
  CRegistryHelper::WriteString(kApplicationSettingsKey, u"NextUpdateTime", text);
}

DWORD CSettings::GetDaysBetweenUpdates() const {
  DWORD days = CRegistryHelper::ReadDword(kApplicationSettingsKey, u"DaysBetweenUpdates", 30);
  // The same correction as Load, so the dialog shows the schedule in force.
  return static_cast<int>(days) < 1 ? 30 : days;
}

// The registry receives the number as given, while the interval in memory is corrected: 0 is
// stored as 0 but counts as 30 days. The interval must be set before SetNextUpdateTime, which uses
// it to restart the schedule from now.
void CSettings::SetDaysBetweenUpdates(DWORD days) {
  CRegistryHelper::WriteDword(kApplicationSettingsKey, u"DaysBetweenUpdates", days);
  daysBetweenUpdates_ = static_cast<Time64>(static_cast<int>(days) < 1 ? 30 : days) * kDay;
  SetNextUpdateTime(TRUE);
}

namespace {

// The shell link is saved as an XDG autostart entry: "<name>.lnk" becomes
// "<name>.desktop". Presence and deletion look at the file really written.
CString WrittenShortcut(const CString& linkPath) {
  CString written = linkPath;
  // "Tool.lnk" loses its last four characters and becomes "Tool.desktop". A path with another
  // ending comes back unchanged.
  if (written.Right(4).CompareNoCase(u".lnk") == 0) written = written.Left(written.GetLength() - 4) + u".desktop";
  return written;
}

}  // namespace

BOOL CSettings::IsStartupShortcutPresent() const {
  return !startupShortcutPath_.IsEmpty() && XFileExists(WrittenShortcut(startupShortcutPath_));
}

namespace {

// Makes a folder and the folders above it that are missing (a fresh
// desktop may have no configuration folder at all yet).
BOOL CreateFolders(const CString& folder) {
  // The search starts at index 1 so that a leading backslash does not produce an empty first part.
  // For "\a\b" the loop makes "\a", then finds no further backslash and makes the whole path.
  for (int slash = folder.Find(u'\\', 1); ; slash = folder.Find(u'\\', slash + 1)) {
    CString part = slash < 0 ? folder : folder.Left(slash);
    // A folder that already exists counts as success, so the walk can pass through the existing
    // upper levels to the missing ones.
    if (!CreateDirectoryW(part, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
    if (slash < 0) return TRUE;
  }
}

}  // namespace

// Works in three stages, each ending the call on failure: remove what is there, make the folder,
// write the link. Removal comes first even when a new link is wanted, so a failure in a later
// stage leaves no shortcut.
BOOL CSettings::SetStartupShortcut(BOOL create) {
  if (startupShortcutPath_.IsEmpty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Both names are tried: the .lnk path itself and the .desktop entry that is really written.
  for (const CString& path : {startupShortcutPath_, WrittenShortcut(startupShortcutPath_)}) {
    if (XFileExists(path) && !XDeleteFile(path, TRUE)) {
      // The error is saved before logging and set again afterwards, because the logging call may
      // overwrite the thread's last error that the caller is to read.
      DWORD error = GetLastError();
      XLogEx(XLOG_ERROR, u"Dv: CSettings::SetStartupShortcut, DeleteFile: %d.", error);
      SetLastError(error);
      return FALSE;
    }
  }
  if (!create) return TRUE;
  if (!CreateFolders(startupShortcutPath_.Left(startupShortcutPath_.ReverseFind(u'\\')))) {
    DWORD error = GetLastError();
    XLogEx(XLOG_ERROR, u"Dv: CSettings::SetStartupShortcut, CreateDirectory: %d.", error);
    SetLastError(error);
    return FALSE;
  }
  LPWSTR program = XGetModuleFileName(nullptr);
  // Without a program path the attempt counts as E_FAIL and no link is written. The path buffer is
  // released only after the shortcut call has used it.
  HRESULT hr = program != nullptr ? SHCreateShortcut(startupShortcutPath_, u"", program, u"/noshow", TRUE) : E_FAIL;
  XRelease(program);
  XLogEx(XLOG_DETAIL, u"Dv: SHCreateShortcut finished with 0x%x", hr);
  if (FAILED(hr)) {
    // The HRESULT is passed on unconverted, so after E_FAIL the caller's GetLastError gives
    // 0x80004005 and not a plain Win32 code.
    SetLastError(static_cast<DWORD>(hr));
    return FALSE;
  }
  return TRUE;
}

CString GetApplicationVersion() {
  VS_FIXEDFILEINFO info{};
  if (!XGetFixedFileInfo(nullptr, &info)) {
    XLogEx(XLOG_WARNING, u"Dv: Unable to get the version.");
    return CString(u"-");
  }
  CString text;
  text.Format(u"%d.%d.%d.%d", HIWORD(info.dwProductVersionMS), LOWORD(info.dwProductVersionMS),
              HIWORD(info.dwProductVersionLS), LOWORD(info.dwProductVersionLS));
  return text;
}
