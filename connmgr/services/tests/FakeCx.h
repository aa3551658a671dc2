// A fake modem library behind the CxApi table: every call is recorded by
// name, answers from fields the test sets, and fails with the result the test
// gives for its name. Blocks it hands out (lists, event records) are counted
// until they come back through FreeMemory.
#pragma once

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "connmgr/services/CxApi.h"

class FakeCx {
 public:
  static FakeCx& Instance();
  // The table over the one fake; installs itself with SetCxApi on Install().
  static const CxApi& Table();
  static void Install();

  void Reset();

  // Records the call; the result set for its name, else S_OK.
  HRESULT Call(const std::string& name);
  bool Called(const std::string& name) const;
  int CallCount(const std::string& name) const;
  // The calls in order, joined by blanks, from position `from` on.
  std::string Calls(std::size_t from = 0) const;

  // Blocks handed out: a copy of the bytes, counted until freed.
  void* Hand(const void* bytes, std::size_t size);
  std::size_t LiveBlocks() const { return live.size(); }

  std::map<std::string, HRESULT> results;
  std::vector<std::string> calls;
  std::set<void*> live;

  CxEventCallback events = nullptr;
  CxErrorCallback errors = nullptr;
  BOOL initialized = FALSE;

  INT deviceState = DeviceStateNotFound;
  BOOL present = FALSE;
  BOOL portDenied = FALSE;
  INT removability = 1;
  BOOL retryCountersSupported = TRUE;
  BOOL wcdmaSupported = FALSE;
  BOOL ledSupported = FALSE;
  BOOL ledOn = FALSE;
  std::u16string deviceName = u"Wanderhawk W1", firmware = u"1.2.3 build 7", hardware = u"HW1";
  std::u16string ownNumbers = u"+CNUM: \"Own\",\"+491701234567\",145\r\n+CNUM: \"\",\"\",129";
  std::u16string imei = u"350000000000001", serial = u"SN1", iccid = u"8949000000000000001";
  std::u16string imsi = u"262011234567890", whCode = u"W1";
  DWORD driverHigh = 0x00050001, driverLow = 0x00020003;
  INT simState = SimStateInitialized;
  INT csState = 0, psState = 0, edgeState = 0, hsdpaState = 0, psAttached = 0;
  CxNetworkInformation network{};
  INT technologyMode = 3;
  BOOL technologySupported = TRUE;
  INT signal = 15, extendedSignal = 99, wcdmaSignal = 3;
  INT selectionMode = 0;
  std::vector<CxNetworkInformation> scan;
  INT pinPukState = 1;
  BOOL pinMode = TRUE;
  INT pinRetries = 3, pukRetries = 10;
  std::u16string lastPin, lastPuk, lastNewPin, lastOldPin;
  INT connectionState = ConnectionStateDisconnected;
  std::u16string connectApn, connectUser, connectPassword;
  bool connectApnNull = false, connectUserNull = false, connectPasswordNull = false;
  BOOL connectAuthenticate = FALSE;
  std::u16string apn = u"internet", ndisUser, ndisPassword;
  ULONGLONG bytesSent = 0, bytesReceived = 0;
  INT radioState = 1;
  BOOL antennaSupported = FALSE;
  INT antennaPosition = SmartAntennaPulledOut;
  std::u16string sca = u"+491710760000";
  INT smsTotal = 20, smsUsed = 0;
  std::vector<CxPhysicalSmsMessage> sms;
  INT nextSmsIndex = 5;
  std::vector<INT> deletedSms, sentSms;
  std::u16string ussdSent;
  INT phonebookState = 1;
  CxSimPhonebookInformation phonebookInfo{250, 0, 40, 14};
  std::vector<CxSimPhonebookEntry> phonebook;
  std::vector<INT> deletedEntries;
  BOOL tcpAvailable = FALSE;
  DWORD cardFamily = 1, cardCapabilities = 0;
  DWORD cardResult = 0;
};
