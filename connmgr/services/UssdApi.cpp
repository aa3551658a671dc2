/*
 * Hands out the USSD call table through an atomic pointer, which starts at the linked plug-in's
 * own functions.
 */
#include "connmgr/services/UssdApi.h"

#include <atomic>

#include "Ussd/Ussd.h"

namespace {
const UssdApi kPlugin = {&UssdInit, &UssdShutDown, &UssdIsSimSupported, &UssdGetMenu, &UssdGetCommand};
std::atomic<const UssdApi*> g_api{&kPlugin};
}  // namespace

const UssdApi& GetUssdApi() { return *g_api.load(); }
void SetUssdApiForTests(const UssdApi* api) { g_api.store(api != nullptr ? api : &kPlugin); }
