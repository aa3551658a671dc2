// The plug-in's application object: one instance, built when the library is
// loaded and destroyed when it is unloaded. It keeps no state.
#pragma once

#include "platform/core/WinTypes.h"

class CUssdApp {
 public:
  CUssdApp();
  virtual ~CUssdApp();
  // Runs once at load; the plug-in needs no set-up.
  virtual BOOL InitInstance();
};

extern CUssdApp theApp;
