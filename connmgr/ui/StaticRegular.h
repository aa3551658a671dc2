// Static texts that fit their size to their text: CStaticRegular keeps the
// control's font, CStaticBold shows it at weight 600. The width the template
// gave is where the text wraps; the height follows the wrapped text.
//
// Subclassed onto static controls of a dialog (SubclassDlgItem): the bold
// font is made then and lives as long as the object. Failures are logged and
// leave the control as it was. User-interface thread only.
#pragma once

#include "platform/ui/framework/CGdiObject.h"
#include "platform/ui/framework/CStatic.h"

class CStaticRegular : public CStatic {
 public:
  explicit CStaticRegular(BOOL bold = FALSE) : m_bBold(bold) {}

  // Measures the text in the control's font with word breaks within the
  // width it had when subclassed, and resizes the control (position and Z
  // order kept) to the measured size (a centred or right-aligned text keeps
  // its width: only the height follows); then repaints.
  void AutoResize();

  BOOL IsBold() const { return m_bBold; }
  int GetInitialWidth() const { return m_nInitialWidth; }

 protected:
  // Remembers the client width; bold: sets the bold font; then AutoResize.
  void PreSubclassWindow() override;

 private:
  BOOL m_bBold = FALSE;
  int m_nInitialWidth = 0;
  CFont m_fontBold;
};

class CStaticBold : public CStaticRegular {
 public:
  CStaticBold() : CStaticRegular(TRUE) {}
};
