#include "Ussd/UssdApp.h"

CUssdApp theApp;

CUssdApp::CUssdApp() = default;
CUssdApp::~CUssdApp() = default;

BOOL CUssdApp::InitInstance() { return TRUE; }

namespace {
// The load-time initialisation a framework library runs for its application object.
const BOOL g_initialised = theApp.InitInstance();
}  // namespace
