// Bookkeeping shared by the stand-in's own files: which pointers are live
// kernel objects, and the last reference of a device object.
#pragma once

#include <string>

#include "platform/kernel/Wdm.h"

namespace platform::kernel::internal {

enum class ObjectKind { None, Device, Thread };

void RememberObject(void* object, ObjectKind kind);
void ForgetObject(void* object);
ObjectKind KindOf(void* object);
void DereferenceDevice(PDEVICE_OBJECT device);

// Upper-cased copy, for names compared ignoring case.
std::u16string Fold(const std::u16string& s);
std::u16string ToString(PCUNICODE_STRING s);

}  // namespace platform::kernel::internal
