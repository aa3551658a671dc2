// The operator logo of the main window (control 1018, a bitmap static with
// SS_NOTIFY): a picture, and while a network interface is up a link with its
// tooltip.
//
// The picture is "Logo.bmp" in the program's folder when there is one (never
// a file of the current directory), else the bitmap resource the operator
// profile of the last SIM names, else bitmap 132. The link and tooltip are
// the profile's, else the settings' LogoLink and LogoTooltip ("-" counts as
// empty). A click opens the link with the desktop's opener as one argument.
// User-interface thread only.
#pragma once

#include <functional>

#include "platform/core/CString.h"
#include "platform/ui/framework/CStatic.h"

constexpr UINT IDB_DEFAULT_LOGO = 132;

class CStaticLogo : public CStatic {
 public:
  // `interfacesUp` tells how many network interfaces are up (the connection
  // watcher's count).
  explicit CStaticLogo(std::function<int()> interfacesUp) : m_interfacesUp(std::move(interfacesUp)) {}
  ~CStaticLogo() override;

  // Loads and shows the logo for the current branding.
  void UpdateOperatorBranding();
  // The link while an interface is up, else empty; its tooltip in *tooltip.
  CString GetLink(CString* tooltip = nullptr) const;
  HBITMAP GetShownBitmap() const { return m_hBitmap; }
  // "Logo.bmp" beside the program.
  static CString LogoFilePath();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void OnClicked();

  std::function<int()> m_interfacesUp;
  HBITMAP m_hBitmap = nullptr;
};
