// A connection profile: what a data connection needs (APN, user name,
// password) and, for operator branding, a logo, its link and tooltip, a help
// document and the four colours.
//
// The current profile lives in the modem state cache and is persisted under
// Profiles\Default: the user name and password scrambled (Credential.h), the
// APN in plain text.
#pragma once

#include <memory>

#include "connmgr/services/CustomColors.h"
#include "platform/core/CString.h"

class CProfile : public CCustomColors {
 public:
  CProfile() = default;
  CProfile(INT kind, LPCWSTR userName, LPCWSTR password, LPCWSTR apn);
  CProfile(const CProfile&) = default;
  CProfile& operator=(const CProfile&) = default;
  ~CProfile() override = default;

  // A heap copy the caller owns.
  std::unique_ptr<CProfile> Clone() const { return std::make_unique<CProfile>(*this); }

  INT GetKind() const { return kind_; }
  CString GetUserName() const { return userName_; }
  CString GetUserPassword() const { return password_; }
  CString GetApn() const { return apn_; }
  CString GetDisplayName() const { return name_; }
  CString GetLogoImage() const { return logoImage_; }
  CString GetLogoLink() const { return logoLink_; }
  CString GetLogoTooltip() const { return logoTooltip_; }
  CString GetHelpFile() const { return helpFile_; }

  // Null stands for empty.
  void SetDisplayName(LPCWSTR text) { name_ = text; }
  void SetLogoImage(LPCWSTR text) { logoImage_ = text; }
  void SetLogoLink(LPCWSTR text) { logoLink_ = text; }
  void SetLogoTooltip(LPCWSTR text) { logoTooltip_ = text; }
  void SetHelpFile(LPCWSTR text) { helpFile_ = text; }
  // With `persist` the value also goes to Profiles\Default: user name and
  // password scrambled, the APN in plain text.
  void SetUserName(LPCWSTR text, BOOL persist);
  void SetUserPassword(LPCWSTR text, BOOL persist);
  void SetApn(LPCWSTR text, BOOL persist);

  // Reads UserName, UserPassword (unscrambled) and Apn from the user tree,
  // else the machine tree, and sets them persisting, so machine values are
  // copied into the user tree and the scrambled values written anew.
  void LoadDefault();

  bool operator==(const CProfile& other) const;

 private:
  INT kind_ = 0;
  CString userName_, password_, apn_, name_, logoImage_, logoLink_, logoTooltip_, helpFile_;
};
