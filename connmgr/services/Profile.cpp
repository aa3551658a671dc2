/*
 * Keeps the user name, password and APN as plain text in the object and, when asked to persist,
 * writes them to the registry, the first two encoded. LoadDefault reads the stored values back and
 * passes them through the same setters.
 */
#include "connmgr/services/Profile.h"

#include "connmgr/services/Credential.h"
#include "connmgr/services/RegistryNames.h"
#include "connmgr/services/ResourceHelper.h"

CProfile::CProfile(INT kind, LPCWSTR userName, LPCWSTR password, LPCWSTR apn)
    : kind_(kind), userName_(userName), password_(password), apn_(apn) {}

// The result of the write is dropped: the member holds the new text even when the registry could
// not be written.
void CProfile::SetUserName(LPCWSTR text, BOOL persist) {
  userName_ = text;
  if (persist) CRegistryHelper::WriteString(kProfileKey, u"UserName", EncodeCredential(userName_));
}

void CProfile::SetUserPassword(LPCWSTR text, BOOL persist) {
  password_ = text;
  if (persist) CRegistryHelper::WriteString(kProfileKey, u"UserPassword", EncodeCredential(password_));
}

void CProfile::SetApn(LPCWSTR text, BOOL persist) {
  apn_ = text;
  if (persist) CRegistryHelper::WriteString(kProfileKey, u"Apn", apn_);
}

void CProfile::LoadDefault() {
  // Once a machine value has been copied to the user tree, ReadString finds the copy first, so
  // later changes in the machine tree are no longer seen.
  SetUserName(DecodeCredential(CRegistryHelper::ReadString(kProfileKey, u"UserName", u"")), TRUE);
  SetUserPassword(DecodeCredential(CRegistryHelper::ReadString(kProfileKey, u"UserPassword", u"")), TRUE);
  SetApn(CRegistryHelper::ReadString(kProfileKey, u"Apn", u""), TRUE);
}

bool CProfile::operator==(const CProfile& other) const {
  return kind_ == other.kind_ && userName_ == other.userName_ && password_ == other.password_ &&
         apn_ == other.apn_ && name_ == other.name_ && logoImage_ == other.logoImage_ &&
         logoLink_ == other.logoLink_ && logoTooltip_ == other.logoTooltip_ && helpFile_ == other.helpFile_ &&
         GetBackColor() == other.GetBackColor() && GetForeColor() == other.GetForeColor() &&
         GetBulletsColor() == other.GetBulletsColor() && GetImagesColor() == other.GetImagesColor() &&
         IsDefaultBackground() == other.IsDefaultBackground();
}
