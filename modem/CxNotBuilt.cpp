// Entries of the C interface whose operations this build does not carry yet:
// each returns CX_E_NOT_BUILT (E_NOTIMPL), so that a client links and learns
// plainly that the library cannot do it. An entry leaves this file when its
// operation is built.
#include "modem/Cx.h"
#include "modem/CxLibrary.h"

namespace {
HRESULT NotBuilt() {
  if (!GSM::Library().window.IsInitialized()) return CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  return CX_E_NOT_BUILT;
}
}  // namespace


