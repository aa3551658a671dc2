// Shared libraries loaded at run time as code.
//
// On Linux: dlopen with RTLD_NOW | RTLD_LOCAL, so a library missing a symbol
// fails to open instead of failing at its first call. Only libraries the
// programs are built with are loaded this way; language libraries and other
// resource files are read as data by the files family, never loaded as code.
#pragma once

#include <string>

namespace platform::system {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Opens the library at `path`; false with error() set when it cannot.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // The address of an exported symbol, or null (error() set).
  void* Symbol(const char* name);

  template <class F>
  F* Function(const char* name) {
    return reinterpret_cast<F*>(Symbol(name));
  }

  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform::system
