// The library's process-wide objects behind the C interface: the
// communicator window, the card layer and the one device. Built on first use;
// CxShutdown tears down what CxInitialize made, and a hook at process exit
// does the same as a safety net when the client did not.
#pragma once

#include "modem/CardLayer.h"
#include "modem/CommunicatorWindow.h"
#include "modem/Device.h"

namespace GSM {

struct CxLibrary {
  CxLibrary();
  ~CxLibrary();

  VkCardLayer vkCardLayer;
  CommunicatorWindow window;
  Device device;
};

CxLibrary& Library();

// What the exit hook does for a client that ends without CxShutdown, on
// whatever thread ends the process: the device is stopped (a dial-up hung
// up, the receiver ended, the port closed) and the library left
// uninitialised; the window is destroyed when this is its thread.
void CxTeardownAtExit();

// Tests: the card layer the next CxInitialize uses (null: card detection
// itself). Call only while the library is shut down.
void CxUseCardLayerForTesting(CardLayer* cardLayer);

}  // namespace GSM
