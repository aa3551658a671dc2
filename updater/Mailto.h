// The feedback mail of the last page: a "mailto:" link whose parts are
// percent-encoded, so that texts read from the device (version lines) cannot
// add header fields or end the link.
#pragma once

#include "platform/core/CString.h"

namespace updater {

// UTF-8 bytes of `text`, every byte outside the unreserved characters
// (letters, digits, "-", ".", "_", "~") written as %XX.
CString PercentEncode(const CString& text);

// "mailto:<address>?subject=<subject>&body=<body>", each part encoded; the
// body's line breaks ("\n") become %0A.
CString MailtoLink(const CString& address, const CString& subject, const CString& body);

// The feedback mail to `address`: subject string 1145; body strings 1146 to
// 1149 with the device's and the package's firmware versions, and the
// program's name and file version.
CString FeedbackMail(const CString& address);

}  // namespace updater
