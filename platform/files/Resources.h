// Resources: found by type and id or name, in the program or in a resource
// file loaded as data.
//
// On Linux: a program's resources are compiled into it by the CMake function
// wh_resources (cmake/WhResources.cmake) from files under its res/ folder:
// each file becomes one resource of a given type and id or name, string
// tables (text, see ResourceCompiler.h) become RT_STRING blocks in the Windows
// layout, and a version text becomes the RT_VERSION record that
// GetFileVersionInfoW and VerQueryValueW read. The build packs them into a
// resource image (ResourceImage.h) that the program carries through an
// assembler .incbin, and which registers itself before main.
//
// Language libraries are resource images in files beside the program (any
// name, ".dll" by habit). LoadLibraryW and LoadLibraryExW read such a file as
// data; nothing is ever loaded as code, so LoadLibraryExW accepts only the
// data-file flags. Resources carry no language: the one found is the one
// there is.
//
// Names of types and resources ignore case; "#123" stands for id 123.
// Pointers from LoadResource, LockResource and LoadStringW stay valid until
// the module is freed (the program's, for ever).
#pragma once

#include <cstddef>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_TOOLBAR MAKEINTRESOURCEW(241)

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040u

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#define VOS_NT_WINDOWS32 0x00040004u

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Null module: the program. Not found: null with ERROR_RESOURCE_TYPE_NOT_FOUND
// (no resource of that type), ERROR_RESOURCE_NAME_NOT_FOUND (type there, name
// not) or ERROR_RESOURCE_DATA_NOT_FOUND (a module without resources); an
// unknown module: ERROR_INVALID_HANDLE.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes; null resource: null, ERROR_INVALID_HANDLE.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
// Size in bytes; null resource: 0, ERROR_INVALID_HANDLE.
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Copies string `id` (cut to bufferChars - 1 characters) with a terminator and
// returns its length; bufferChars 0 stores a read-only pointer to the text
// (not terminated) in *(LPWSTR*)buffer instead. A missing or empty string: 0
// (ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND), with an
// empty string in the buffer when it has room; a damaged block:
// ERROR_INVALID_DATA.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferChars);

// Reads a resource file as data (see the top). A name without separator is
// looked for beside the program, then in the current directory. Missing file:
// null, ERROR_MOD_NOT_FOUND; not a resource image: ERROR_BAD_EXE_FORMAT.
// Each call gives a new module, freed by FreeLibrary.
HMODULE LoadLibraryW(LPCWSTR path);
// As LoadLibraryW; `file` must be null and `flags` 0 or data-file flags
// (LOAD_LIBRARY_AS_DATAFILE, _EXCLUSIVE, LOAD_LIBRARY_AS_IMAGE_RESOURCE),
// else ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags);
// Frees a resource module (the program's module: TRUE, nothing happens).
BOOL FreeLibrary(HMODULE module);

// The program's own file gives its compiled-in version; any other file is read
// as a resource image. Size: the record's size in bytes (*handle set to 0);
// 0 with ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT (not a resource image, or
// a damaged record) or ERROR_RESOURCE_TYPE_NOT_FOUND (no version).
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
// Copies the record; a buffer smaller than it: FALSE, ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO (52 bytes); "\StringFileInfo\<block>\<name>"
// a string (*length in characters with the terminator);
// "\VarFileInfo\Translation" the language and code page words (*length in
// bytes). Parts compare ignoring case. Missing: FALSE,
// ERROR_RESOURCE_TYPE_NOT_FOUND; a damaged record: FALSE, ERROR_INVALID_DATA.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

namespace platform::files {

// Whether a version record is whole: every node inside its parent, the record
// inside `size` bytes. GetFileVersionInfoW hands out only such records (a
// damaged one: ERROR_BAD_EXE_FORMAT), since VerQueryValueW gets no size.
bool IsValidVersionRecord(const BYTE* record, std::size_t size);

// Registers the program's compiled-in resource image (called by the code that
// wh_resources generates, before main). The image must outlive the process.
// A second registration or a damaged image aborts with a message: both are
// build faults.
bool RegisterProgramResources(const void* image, std::size_t size);

}  // namespace platform::files
