// The texts the wizard's pages show, composed from the process-wide state and
// the string table, apart from the windows that show them.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace updater {

// Fills the package's version texts from its records (the Welcome page's
// first send): firmware revision and "%4d-%02d-%02d %02d:%02d", software
// revision and its raw line (when at least two characters); each pair stays
// empty when its image is missing or ignored by the switches.
void FillPackageVersionTexts();

struct WelcomeTexts {
  CString welcome;      // control 2050
  UINT instruction = 0; // string id for control 2051
};
// The Welcome page's texts: the supported cards (when named), what the update
// holds (settings only, after string 1040 when the package could not be read;
// the firmware version and date, or "no firmware"), the
// software version when it will be written, and the instruction (1153 for the
// families switched off after the update's reset, else 1152). Placeholders
// stay for the label to resolve.
WelcomeTexts ComposeWelcome();

// The Confirmation page's caution: 1056 when there is nothing to flash or the
// device is in recovery mode, else 1048 after 1049 (unless that is empty or
// "-").
CString CautionText(bool somethingToFlash);

// The last page's text: 1171 for the families switched off after the update,
// else 1041 for a settings-only run whose package could not be read, else 1183 when the software could not be written in recovery mode, else
// after a software update that needs installing 1180 (listening to the
// installer) or 1184, else 1170.
UINT CongratulationsTextId(bool listen);

// The status text of a flashing stage (1 to 11), "Updating device..." for
// any other.
UINT StageStringId(int stage);

// A style description "R G B face height weight" ("&" in the face stands for
// a blank, at most 31 characters): false when it has fewer than six fields.
struct TextStyleSpec {
  COLORREF color = 0;
  CString face;
  int height = 0;  // tenths of a point
  int weight = 0;
};
bool ParseTextStyle(const CString& text, TextStyleSpec& spec);

}  // namespace updater
