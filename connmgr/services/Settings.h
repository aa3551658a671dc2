// The connection manager's settings: the command-line switches, the built-in
// defaults of SETTINGS_DB (section "[Application]") and the user's values in
// the registry tree of CRegistryHelper.
//
// Load runs once on the user-interface thread before other threads start;
// afterwards the switches and SETTINGS_DB values are read-only, and each
// registry-backed value has one writing thread (the SMS character set, auto
// profiles, auto-connect, the technology value and the update schedule: the
// user-interface thread; the three last-network values: the worker). Readers
// on other threads see whole values of the 32-bit fields; the texts written
// later (last network values) are read only by their writer and by the
// user-interface thread after the worker's message.
#pragma once

#include <atomic>
#include <mutex>

#include "connmgr/services/CustomColors.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

enum TechnologyPreferencesMode : INT { TechnologyAlwaysHide = 0, TechnologyAlwaysShow = 1, TechnologyAuto = 2 };
enum SignalStrengthMode : INT { Standard5Bars = 0, Extended5Bars = 1, Wcdma5Bars = 2, Wcdma4Bars = 3 };
enum SmsCharSet : INT { SmsCharSetGsm = 0, SmsCharSetUnicode = 1 };
enum LedEvent : INT { LedEventNone = 0, LedEventSms = 1, LedEventRoaming = 2 };

class CSettings : public CCustomColors {
 public:
  static CSettings& GetInstance();

  CSettings() = default;

  // Fills every field from the command line (the five switches), SETTINGS_DB
  // (through CIniHelper::GetInstance) and the registry.
  void Load(LPCWSTR commandLine);
  // The same with a given INI parser (tests).
  void Load(LPCWSTR commandLine, const class CIniHelper& ini);

  // FALSE when loaded, UserNamePasswordSupported is off and some built-in
  // operator profile carries a user name or a password.
  BOOL IsValid() const;
  BOOL HasAutoProfiles() const;

  BOOL HasLogSwitch() const { return log_; }
  BOOL HasStopSwitch() const { return stop_; }
  BOOL HasBulldozeSwitch() const { return bulldoze_; }
  BOOL HasNoShowSwitch() const { return noshow_; }
  BOOL HasAddShortcutSwitch() const { return addshortcut_; }

  BOOL GetExtendedSystrayMenu() const { return extendedSystrayMenu_; }
  BOOL GetBasicViewOnly() const { return basicViewOnly_; }
  BOOL GetForeignConnectionFriendlyMode() const { return foreignConnectionFriendlyMode_; }
  BOOL GetAllowAutoStartChange() const { return allowAutoStartChange_; }
  BOOL GetAllowAutoConnectChange() const { return allowAutoConnectChange_; }
  BOOL GetRoamingAware() const { return roamingAware_; }
  BOOL GetUserNamePasswordSupported() const { return userNamePasswordSupported_; }
  BOOL GetSmsSupported() const { return smsSupported_; }
  BOOL GetPhoneBookSupported() const { return phoneBookSupported_; }
  BOOL GetMultipleRecipientsSupported() const { return multipleRecipientsSupported_; }
  BOOL GetAllowSmsCharSetChange() const { return allowSmsCharSetChange_; }
  BOOL GetForceFocusAllowed() const { return forceFocusAllowed_; }
  BOOL GetConnectionUsageSupported() const { return connectionUsageSupported_; }
  BOOL GetConnectionHistorySupported() const { return connectionHistorySupported_; }
  BOOL GetNetworkSelectionSupported() const { return networkSelectionSupported_; }
  BOOL GetPinChangeSupported() const { return pinChangeSupported_; }
  BOOL GetCheckForUpdatesSupported() const { return checkForUpdatesSupported_; }
  BOOL GetShowMissingSimDialog() const { return showMissingSimDialog_; }
  const CString& GetCompanyName() const { return companyName_; }
  const CString& GetUpdatesUrl() const { return updatesUrl_; }
  // The update server's credential, supplied by the deployment: the
  // installer's value ApplicationSettings\UpdatesAuthenticationString (user,
  // then machine tree), else SETTINGS_DB's (empty as shipped). Never log or
  // show it.
  const CString& GetUpdatesAuthenticationString() const { return updatesAuthenticationString_; }
  const CString& GetLogoLink() const { return logoLink_; }
  const CString& GetLogoTooltip() const { return logoTooltip_; }

  BOOL GetAutoProfiles() const { return autoProfiles_; }
  void SetAutoProfiles(BOOL value);
  SmsCharSet GetSmsCharSet() const { return smsCharSet_; }
  void SetSmsCharSet(SmsCharSet value);
  BOOL GetLastTechnologySelectionModeSupported() const { return lastTechnologySelectionModeSupported_; }
  void SetLastTechnologySelectionModeSupported(BOOL value);
  // The worker writes these three while the user interface reads them.
  CString GetLastMccMnc() const;
  CString GetLastNetworkName() const;
  CString GetLastSelectedNetworkName() const;
  void SetLastMccMnc(LPCWSTR text);
  void SetLastNetworkName(LPCWSTR text);
  void SetLastSelectedNetworkName(LPCWSTR text);

  // FALSE: the in-memory flag; TRUE: Profiles\Default\AutoConnect afresh.
  BOOL GetAutoConnect(BOOL reread) const;
  void SetAutoConnect(BOOL value, BOOL persist);

  // Modes 2 and 3 read as 0 while the device reports no WCDMA signal.
  SignalStrengthMode GetSignalStrengthMode() const;
  SignalStrengthMode GetConfiguredSignalStrengthMode() const { return signalStrengthMode_; }
  LedEvent GetLedEvent() const { return ledEvent_; }
  TechnologyPreferencesMode GetTechnologyPreferencesMode() const { return technologyPreferencesMode_; }
  BOOL IsTechnologyPreferencesVisible() const;
  // TRUE only when none of the four sizes is -1.
  BOOL GetTcpWindowSizes(int& gprs, int& edge, int& umts, int& hsxpa) const;

  // The update schedule.
  BOOL IsUpdateCheckDue() const;
  connmgr::Time64 GetNextUpdateTime() const { return nextUpdateTime_; }
  void SetNextUpdateTime(BOOL completed);
  // ApplicationSettings\DaysBetweenUpdates afresh; missing or below 1: 30.
  DWORD GetDaysBetweenUpdates() const;
  void SetDaysBetweenUpdates(DWORD days);

  // "<start-up folder>\<application name>.lnk"; the link is written as the
  // XDG autostart entry "<application name>.desktop" beside it.
  CString GetStartupShortcutPath() const { return startupShortcutPath_; }
  BOOL IsStartupShortcutPresent() const;
  // Deletes the start-up shortcut and, when asked, makes a new one to the
  // program with "/noshow" (the start-up folder and those above it made when
  // missing). FALSE with the last error when the old one could not be
  // deleted or the new one not written.
  BOOL SetStartupShortcut(BOOL create);

  CString GetHelpFile() const { return helpFile_; }
  void SetHelpFile(LPCWSTR path) { helpFile_ = path; }

  BOOL IsLoaded() const { return loaded_; }

 private:
  BOOL loaded_ = FALSE;
  BOOL log_ = FALSE, stop_ = FALSE, bulldoze_ = FALSE, noshow_ = FALSE, addshortcut_ = FALSE;
  BOOL extendedSystrayMenu_ = FALSE, basicViewOnly_ = FALSE, foreignConnectionFriendlyMode_ = FALSE;
  BOOL allowAutoStartChange_ = FALSE, allowAutoConnectChange_ = FALSE;
  std::atomic<BOOL> autoConnect_{FALSE};
  TechnologyPreferencesMode technologyPreferencesMode_ = TechnologyAlwaysHide;
  BOOL lastTechnologySelectionModeSupported_ = FALSE;
  BOOL roamingAware_ = FALSE;
  SignalStrengthMode signalStrengthMode_ = Standard5Bars;
  BOOL userNamePasswordSupported_ = FALSE;
  BOOL autoProfiles_ = FALSE;
  BOOL smsSupported_ = FALSE, phoneBookSupported_ = FALSE, multipleRecipientsSupported_ = FALSE;
  BOOL allowSmsCharSetChange_ = FALSE;
  SmsCharSet smsCharSet_ = SmsCharSetGsm;
  CString companyName_;
  BOOL forceFocusAllowed_ = FALSE;
  mutable std::mutex lastNetworkMutex_;
  CString lastSelectedNetworkName_, lastNetworkName_, lastMccMnc_;  // guarded by lastNetworkMutex_
  BOOL connectionUsageSupported_ = FALSE, connectionHistorySupported_ = FALSE, networkSelectionSupported_ = FALSE;
  BOOL pinChangeSupported_ = FALSE, checkForUpdatesSupported_ = FALSE;
  CString updatesUrl_, updatesAuthenticationString_;
  int gprsWinSize_ = 0, edgeWinSize_ = 0, umtsWinSize_ = 0, hsxpaWinSize_ = 0;
  CString helpFile_;
  CString logoLink_, logoTooltip_;
  LedEvent ledEvent_ = LedEventNone;
  BOOL showMissingSimDialog_ = FALSE;
  CString startupShortcutPath_;
  connmgr::Time64 nextUpdateTime_ = 0;
  connmgr::Time64 daysBetweenUpdates_ = 0;        // seconds
  connmgr::Time64 delayAfterFailedUpdate_ = 0;    // seconds
  CString autoConnectDefault_;
};

// The program's product version "%d.%d.%d.%d", or "-" (logged) when it
// cannot be read.
CString GetApplicationVersion();
