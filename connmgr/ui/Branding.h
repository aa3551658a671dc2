// The operator branding of the main window: its colours, the background
// brush its dialog, static texts and owner-drawn buttons paint with, and the
// help document.
//
// The branding comes from the operator profile of the last SIM (looked up by
// the stored MCC+MNC) when the table has one, else from the settings.
// Everything here runs on the user-interface thread.
#pragma once

#include <optional>

#include "connmgr/services/CustomColors.h"
#include "connmgr/services/Profile.h"
#include "platform/core/CString.h"
#include "platform/ui/gdi/Gdi.h"

namespace connmgr::ui {

// The operator profile of the last SIM, if the profile table has one.
std::optional<CProfile> LastSimProfile();
// Its colours, else the settings' colours.
CCustomColors BrandingColors();

// The main window's background brush: the pattern of bitmap 142 with the
// default background, a solid brush of the back colour otherwise. Until
// the first UpdateBackgroundBrush, and when the pattern cannot be made, the
// white stock brush. Owned here; never delete it.
HBRUSH GetBackgroundBrush();
// Gives up the previous brush and makes the one the branding asks for.
// Throws CGenericException (E_FAIL) when not even a stock brush can be had.
void UpdateBackgroundBrush(const CCustomColors& colors);
// Frees the brush (program exit and tests).
void ReleaseBackgroundBrush();

// Writes the help document for `helpName` (the profile's help file name,
// possibly empty) into a private folder and returns its path; empty when
// there is none. The resource of type "HELP_FILES" named `helpName` comes
// first (when the name has an extension), then "OSTERLIM_HELPFILE.CHM" and
// "OSTERLIM_HELPFILE.PDF"; each is looked up in the resource module (the
// language library when one is loaded) and then in the program. The file is
// named after the application title with the resource's extension and is
// written into a folder made afresh for this run, readable only by the user,
// and created exclusively (never through an existing file or link). Without
// a resource: "<title>.chm" or "<title>.pdf" beside the program.
CString ExtractHelpDocument(const CString& helpName);
// Removes the folder the help document was written to (program exit).
void RemoveHelpDocument();

// Opens the help document with the desktop's viewer (the path goes to the
// opener as one argument; nothing passes through a shell). FALSE, logged,
// when the file does not exist or cannot be opened.
BOOL OpenHelpDocument(HWND owner, const CString& path);

}  // namespace connmgr::ui
