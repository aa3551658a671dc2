/*
 * Owns at most one dlopen handle, closed by the destructor or the next Open, and keeps the text of
 * the last failure.
 */
#include "platform/system/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform::system {

DynamicLibrary::~DynamicLibrary() { Close(); }

bool DynamicLibrary::Open(const std::string& path) {
  // Closing first means that a failed Open leaves no library open.
  Close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why ? why : "dlopen failed";
    return false;
  }
  error_.clear();
  return true;
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) {
  if (handle_ == nullptr) {
    error_ = "library not open";
    return nullptr;
  }
  // Clears any older error, so the text read below belongs to this lookup.
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    const char* why = dlerror();
    error_ = why ? why : "symbol not found";
  }
  return address;
}

}  // namespace platform::system
