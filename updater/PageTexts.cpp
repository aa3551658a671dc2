/*
 * Builds the wizard's texts from the process-wide state and the string table.
 * FillPackageVersionTexts has to run before ComposeWelcome, which reads the version strings it
 * leaves in the state and takes an empty one to mean that there is nothing to show. The composing
 * functions leave that state unchanged.
 */
#include "updater/PageTexts.h"

#include <cstring>

#include "platform/core/Format.h"
#include "support/XLog.h"
#include "updater/Installer.h"
#include "updater/Resolver.h"
#include "updater/UpdaterState.h"
#include "updater/VersionCheck.h"

namespace updater {

namespace {

CString Load(UINT id) {
  CString text;
  LoadUiString(id, text);
  return text;
}

const CString kIndent = u"        ";

}  // namespace

void FillPackageVersionTexts() {
  State& state = AppState();
  const VersionRecords& v = Versions();
  if (state.firmwareImagePresent) {
    state.packageFirmwareVersion = CString(v.packageFirmware.revision);
    state.packageFirmwareDate = FormatStamp(v.packageFirmware.timeStamp);
    XLogEx(XLOG_INFO, u"CPageWelcome:: firmware in the package:, %s, %s.", state.packageFirmwareVersion.GetString(),
           state.packageFirmwareDate.GetString());
    // The texts are filled and logged first and emptied afterwards, so the log names the package's
    // firmware even when the switches ignore it.
    if (state.updateFlags & kFlagIgnoreFirmware) {
      state.packageFirmwareVersion.Empty();
      state.packageFirmwareDate.Empty();
    }
  }
  if (state.softwareImagePresent) {
    state.packageSoftwareVersion = CString(v.packageSoftware.revision);
    CString raw(v.packageSoftware.raw);
    // A raw line of fewer than two characters leaves the date as it was, and ComposeWelcome then
    // omits the date line.
    if (raw.GetLength() >= 2) state.packageSoftwareDate = raw;
    XLogEx(XLOG_INFO, u"CPageWelcome:: software in the package:, %s, %s.", state.packageSoftwareVersion.GetString(),
           state.packageSoftwareDate.GetString());
    if (state.updateFlags & kFlagIgnoreSoftware) {
      state.packageSoftwareVersion.Empty();
      state.packageSoftwareDate.Empty();
    }
  }
}

WelcomeTexts ComposeWelcome() {
  const State& state = AppState();
  WelcomeTexts texts;
  CString& t = texts.welcome;
  // Resolve replaces only keys the table holds, so without this test the label would show the bare
  // key when no card names were set.
  if (Placeholders().Has(u"{SupportedCardNames}")) {
    t = Load(1143) + u"\n\n{SupportedCardNames}\n\n";
  } else {
    t = Load(1142) + u"\n\n";
  }
  if (state.settingsOnly) {
    if (state.packageUnreadable) t += Load(1040) + u"\n\n";
    t += Load(1154);
  } else {
    t += Load(1144) + u"\n\n";
    if (state.packageFirmwareVersion.IsEmpty()) {
      t += Load(1182);
    } else {
      t += kIndent + state.packageFirmwareVersion + u"\n" + kIndent + state.packageFirmwareDate;
    }
  }
  if (!state.packageSoftwareVersion.IsEmpty() && !(state.updateFlags & kFlagIgnoreSoftware)) {
    t += u"\n\n" + Load(1173) + u"\n\n" + kIndent + state.packageSoftwareVersion + u"\n";
    if (!state.packageSoftwareDate.IsEmpty()) t += kIndent + state.packageSoftwareDate;
  }
  texts.instruction = state.packageFamily == 2304 || state.packageFamily == 3072 ? 1153 : 1152;
  return texts;
}

CString CautionText(bool somethingToFlash) {
  if (!somethingToFlash || AppState().recovery) return Load(1056);
  CString before = Load(1049);
  CString caution = Load(1048);
  if (!before.IsEmpty() && before != u"-") caution = before + u"\n\n" + caution;
  return caution;
}

UINT CongratulationsTextId(bool listen) {
  const State& state = AppState();
  if (state.powerOffAfterUpdate) return 1171;
  if (state.settingsOnly && state.packageUnreadable) return 1041;
  if (state.softwareImagePresent && state.recovery) return 1183;
  if (InstallationNeeded()) return listen ? 1180 : 1184;
  return 1170;
}

// Stage 1 gives 1211 and stage 11 gives 1221; the fallback 1217 is also the text of stage 7.
UINT StageStringId(int stage) { return stage >= 1 && stage <= 11 ? static_cast<UINT>(1210 + stage) : 1217u; }

bool ParseTextStyle(const CString& text, TextStyleSpec& spec) {
  int r = 0, g = 0, b = 0, height = 0, weight = 0;
  // Room for the 31 characters that "%31s" admits and the terminating null.
  std::u16string face(32, u'\0');
  // "%s" stops at a blank, which is why a face name carries "&" instead. "0 0 255 Segoe&UI 90 700"
  // gives six fields: blue, "Segoe UI", 9 points, weight 700.
  int fields = swscanf(text, u"%d %d %d %31s %d %d", &r, &g, &b, face.data(), &height, &weight);
  // The spec is written only after all six fields were converted, so a failure leaves the caller's
  // values untouched.
  if (fields < 6) {
    XLogEx(XLOG_ERROR, u"CTextStyle::Create, sscanf, %d.", fields);
    return false;
  }
  spec.face = face.c_str();
  spec.face.Replace(u'&', u' ');
  spec.color = RGB(r, g, b);
  spec.height = height;
  spec.weight = weight;
  return true;
}

}  // namespace updater
