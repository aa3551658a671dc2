// The in-process clipboard and global memory blocks.
#include "platform/windows/Clipboard.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/windows/internal/State.h"

namespace {

struct Block {
  std::vector<BYTE> bytes;
  int locks = 0;
};

std::mutex g_mu;
// Live blocks by handle; a handle is only ever dereferenced when found here.
std::map<HGLOBAL, std::unique_ptr<Block>>& Blocks() {
  static auto* blocks = new std::map<HGLOBAL, std::unique_ptr<Block>>;
  return *blocks;
}

struct Clipboard {
  DWORD openBy = 0;  // thread id, 0 when closed
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::map<UINT, HGLOBAL> formats;
};
Clipboard& Board() {
  static auto* board = new Clipboard;
  return *board;
}

Block* FindLocked(HGLOBAL h) {
  auto it = Blocks().find(h);
  return it == Blocks().end() ? nullptr : it->second.get();
}

bool OpenHereLocked() {
  if (Board().openBy != platform::windows::detail::CurrentThreadId()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
  }
  return true;
}

void FreeLocked(HGLOBAL h) { Blocks().erase(h); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto block = std::make_unique<Block>();
  try {
    block->bytes.assign(bytes == 0 ? 1 : bytes, 0);  // a block of 0 bytes still has an address
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->bytes.resize(bytes);
  std::lock_guard lk(g_mu);
  auto h = reinterpret_cast<HGLOBAL>(block.get());
  Blocks()[h] = std::move(block);
  return h;
}

LPVOID GlobalLock(HGLOBAL h) {
  std::lock_guard lk(g_mu);
  Block* b = FindLocked(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++b->locks;
  return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL h) {
  std::lock_guard lk(g_mu);
  Block* b = FindLocked(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (b->locks > 0) --b->locks;
  if (b->locks == 0) SetLastError(0);
  return b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL h) {
  std::lock_guard lk(g_mu);
  Block* b = FindLocked(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL h) {
  std::lock_guard lk(g_mu);
  if (!FindLocked(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  for (const auto& [format, block] : Board().formats)
    if (block == h) {  // the clipboard's block is not the caller's to free
      SetLastError(ERROR_INVALID_HANDLE);
      return h;
    }
  FreeLocked(h);
  return nullptr;
}

BOOL OpenClipboard(HWND owner) {
  std::lock_guard lk(g_mu);
  DWORD me = platform::windows::detail::CurrentThreadId();
  if (Board().openBy != 0 && Board().openBy != me) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Board().openBy = me;
  Board().openWindow = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard lk(g_mu);
  if (!OpenHereLocked()) return FALSE;
  Board().openBy = 0;
  Board().openWindow = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard lk(g_mu);
  if (!OpenHereLocked()) return FALSE;
  for (const auto& [format, block] : Board().formats) FreeLocked(block);
  Board().formats.clear();
  Board().owner = Board().openWindow;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  std::lock_guard lk(g_mu);
  if (!OpenHereLocked()) return nullptr;
  if (data == nullptr || !FindLocked(data) || format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& slot = Board().formats[format];
  if (slot != nullptr && slot != data) FreeLocked(slot);
  slot = data;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  std::lock_guard lk(g_mu);
  if (!OpenHereLocked()) return nullptr;
  auto it = Board().formats.find(format);
  return it == Board().formats.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard lk(g_mu);
  return Board().formats.count(format) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
  std::lock_guard lk(g_mu);
  return Board().owner;
}
