// The in-process clipboard and global memory blocks.
#include "platform/windows/Clipboard.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/windows/internal/State.h"

namespace {

// Keeps global memory blocks and one process-wide clipboard in two tables guarded by a single
// mutex. A handle is the address of its Block and the key in the block table; the clipboard stores
// such handles by format and erases the blocks when contents are replaced or emptied. A thread
// opens the clipboard, empties, sets or gets data, then closes it. Unicode text is also exchanged
// with a connected desktop clipboard, and those calls run with the mutex released.
struct Block {
  std::vector<BYTE> bytes;
  int locks = 0;
};

// Guards the blocks, the clipboard and the desktop connection. It is not recursive: helpers ending
// in Locked expect it held, while DesktopHere and TakeDesktopText take it themselves and must be
// called without it.
std::mutex g_mu;
// Live blocks by handle; a handle is only ever dereferenced when found here.
std::map<HGLOBAL, std::unique_ptr<Block>>& Blocks() {
  static auto* blocks = new std::map<HGLOBAL, std::unique_ptr<Block>>;
  return *blocks;
}

struct Clipboard {
  DWORD openBy = 0;  // thread id, 0 when closed
  // Becomes the owner only when EmptyClipboard runs; opening alone changes no ownership.
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::map<UINT, HGLOBAL> formats;
};
Clipboard& Board() {
  static auto* board = new Clipboard;
  return *board;
}

// The pointer stays valid only until the block is erased, so use it while the mutex is held.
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

platform::windows::DesktopClipboard* g_desktop = nullptr;  // under g_mu
DWORD g_desktopThread = 0;

// The desktop's clipboard when the calling thread may use it.
platform::windows::DesktopClipboard* DesktopHere() {
  std::lock_guard lk(g_mu);
  // The caller uses the pointer after the mutex is released, so the connected object has to
  // outlive that call.
  return g_desktop != nullptr && g_desktopThread == platform::windows::detail::CurrentThreadId() ? g_desktop : nullptr;
}

// The text of a CF_UNICODETEXT block, up to its terminator.
std::u16string TextOfLocked(HGLOBAL h) {
  Block* b = FindLocked(h);
  if (!b) return {};
  const auto* chars = reinterpret_cast<const char16_t*>(b->bytes.data());
  // Bounds the scan for a block without a terminator and drops an odd last byte: 7 bytes give 3
  // characters.
  std::size_t n = b->bytes.size() / sizeof(char16_t);
  std::size_t length = 0;
  while (length < n && chars[length] != 0) ++length;
  return std::u16string(chars, length);
}

// Takes in the desktop's text when another program put different text there.
void TakeDesktopText(platform::windows::DesktopClipboard& desktop) {
  std::u16string text;
  if (!desktop.GetText(text)) return;
  std::lock_guard lk(g_mu);
  auto it = Board().formats.find(CF_UNICODETEXT);
  // Equal text leaves everything alone, so text this process stored itself keeps its owner and its
  // companion formats.
  if (it != Board().formats.end() && TextOfLocked(it->second) == text) return;
  auto block = std::make_unique<Block>();
  // One extra character for the terminator: "ab" takes 6 bytes.
  block->bytes.resize((text.size() + 1) * sizeof(char16_t));
  std::memcpy(block->bytes.data(), text.c_str(), block->bytes.size());
  for (const auto& [format, old] : Board().formats) FreeLocked(old);
  Board().formats.clear();
  // Taken before the move, which leaves the unique_ptr null.
  auto h = reinterpret_cast<HGLOBAL>(block.get());
  Blocks()[h] = std::move(block);
  Board().formats[CF_UNICODETEXT] = h;
  Board().owner = nullptr;
}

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
  // Shrinking a vector keeps its storage, so a request for 0 bytes reports size 0 while its data
  // pointer stays non-null.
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
  // Going from 2 to 1 returns TRUE. Going from 1 to 0, or unlocking at 0, returns FALSE with last
  // error 0, which tells it apart from a bad handle.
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
  // The exact size requested. An empty block also gives 0, and the last error is not reset here.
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
  {
    std::lock_guard lk(g_mu);
    DWORD me = platform::windows::detail::CurrentThreadId();
    // The thread that has it open may open it again, which replaces the window; opens are not
    // counted, so one close ends them.
    if (Board().openBy != 0 && Board().openBy != me) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    Board().openBy = me;
    Board().openWindow = owner;
  }
  // Asked outside the lock: the desktop may take a while to answer.
  if (auto* desktop = DesktopHere()) TakeDesktopText(*desktop);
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
  // Null when the clipboard was opened without a window.
  Board().owner = Board().openWindow;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  std::u16string text;
  {
    std::lock_guard lk(g_mu);
    if (!OpenHereLocked()) return nullptr;
    // Checked before the table is indexed, because indexing would insert an empty entry for a
    // refused call.
    if (data == nullptr || !FindLocked(data) || format == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto& slot = Board().formats[format];
    // Storing the same handle again must not free it, or the table would keep a dead block.
    if (slot != nullptr && slot != data) FreeLocked(slot);
    slot = data;
    if (format != CF_UNICODETEXT) return data;
    // Copied under the mutex so the desktop can be called after it is released.
    text = TextOfLocked(data);
  }
  if (auto* desktop = DesktopHere()) desktop->SetText(text);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  std::lock_guard lk(g_mu);
  if (!OpenHereLocked()) return nullptr;
  auto it = Board().formats.find(format);
  return it == Board().formats.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  {
    std::lock_guard lk(g_mu);
    // Works without opening the clipboard, unlike GetClipboardData.
    if (Board().formats.count(format)) return TRUE;
  }
  std::u16string text;
  // Desktop text counts as available even though it is taken in only by the next OpenClipboard;
  // the copy fetched here is discarded.
  auto* desktop = format == CF_UNICODETEXT ? DesktopHere() : nullptr;
  return desktop != nullptr && desktop->GetText(text) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
  std::lock_guard lk(g_mu);
  return Board().owner;
}

namespace platform::windows {

DesktopClipboard* SetDesktopClipboard(DesktopClipboard* desktop) {
  std::lock_guard lk(g_mu);
  DesktopClipboard* previous = g_desktop;
  g_desktop = desktop;
  // Binds the connection to the calling thread; a later call replaces both pointer and thread.
  g_desktopThread = desktop != nullptr ? detail::CurrentThreadId() : 0;
  return previous;
}

}  // namespace platform::windows
