/*
 * Holds the process-wide pointer to the table in force; the table is not copied, so it must
 * outlive its use.
 */
#include "connmgr/services/CxApi.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<const CxApi*> g_api{nullptr};
}  // namespace

const CxApi& Cx() {
  const CxApi* api = g_api.load();
  if (api == nullptr) {
    std::fputs("connmgr: the modem library's table was used before it was installed\n", stderr);
    std::abort();
  }
  return *api;
}

void SetCxApi(const CxApi* api) { g_api.store(api); }
