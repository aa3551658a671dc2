// The dialog manager.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files/Resources.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/ModalLoop.h"
#include "platform/windows/Painter.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

namespace {

// Creates dialogs from templates, runs modal ones and gives them their default behaviour and
// keyboard navigation. Create makes the window, its controls and a shared DialogInfo, then calls
// the dialog procedure with WM_INITDIALOG; DefDlgProcW attaches the record on WM_NCCREATE and
// afterwards offers each message to the dialog procedure before its own handling. A modal call
// loops over the thread's messages, passing them through IsDialogMessageW, until EndDialog marks
// the record as ended or the window is gone. The record is reference counted, so the loop can
// still read the result after the window has been destroyed.
struct DialogInfo {
  HFONT font = nullptr;
  // 0 means that there is no default button.
  int defId = 0;
  // The control that gets the focus when the dialog is activated or receives the focus itself. It
  // can outlive its window, so the code that reads it checks IsWindow first.
  HWND savedFocus = nullptr;
  HWND owner = nullptr;
  bool modal = false;
  // Stops the modal loop; result counts only while this is set.
  bool ended = false;
  INT_PTR result = 0;
};

thread_local ModalIdleHook t_modalIdleHook;

// A dialog under creation: its window takes the procedure and the record with
// its first message (WM_NCCREATE), before anything else can be created.
struct Pending {
  DLGPROC proc;
  std::shared_ptr<DialogInfo> info;
  bool claimed = false;
};
// A stack, because creating one dialog can lead to creating another on the same thread; the back
// entry is the innermost. The pointers refer to locals of Create, so each push needs its pop
// before Create returns.
thread_local std::vector<Pending*> t_pending;

// Attaches the innermost pending record to the window, once. It does nothing if that record is
// already claimed, the window already has one, or the window belongs to another thread's queue.
// The procedure is stored only if the window's extra bytes have room for it.
void Claim(HWND hwnd) {
  if (t_pending.empty() || t_pending.back()->claimed) return;
  Pending* p = t_pending.back();
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w || w->dialog || w->owner != CurrentQueueLocked()) return;
  p->claimed = true;
  w->dialog = p->info;
  if (w->extra.size() >= DWLP_DLGPROC + sizeof(DLGPROC)) std::memcpy(w->extra.data() + DWLP_DLGPROC, &p->proc, sizeof p->proc);
}

// Returns a counted reference, so callers can keep using the record after the lock is released and
// even after the window dies. Null means that the window is not local or not a dialog.
std::shared_ptr<DialogInfo> InfoOf(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w || !w->dialog) return nullptr;
  return std::static_pointer_cast<DialogInfo>(w->dialog);
}

DLGPROC DialogProcOf(HWND hwnd) {
  return reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
}

bool IsCtlColor(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

// Whether the control can take the focus in keyboard navigation.
bool Navigable(HWND hwnd) {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Copies the handles so that callers can send messages to the controls without holding the state
// lock. A handle may therefore be stale by the time it is used.
std::vector<HWND> Controls(HWND dialog) {
  std::vector<HWND> out;
  std::lock_guard lk(S().mu);
  for (const auto& c : ChildrenLocked(dialog))
    if (!c->destroying) out.push_back(c->hwnd);
  return out;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// The direct child of `dialog` that holds `hwnd` (itself or an ancestor).
HWND DirectChild(HWND dialog, HWND hwnd) {
  // Climbs one parent at a time. A control inside a nested panel yields the panel; the dialog
  // itself, or a window outside it, runs out of parents and yields null.
  while (hwnd != nullptr) {
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    if (parent == dialog) return hwnd;
    hwnd = parent;
  }
  return nullptr;
}

// With a message, the control can answer for that particular key; without one, it describes itself
// in general.
LRESULT DlgCode(HWND control, const MSG* msg) {
  return SendMessageW(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

// Moves the focus to `control` as keyboard navigation does; an edit gets its
// whole text selected (EM_SETSEL 0, -1), as on Windows.
void FocusControl(HWND dialog, HWND control) {
  if (control == nullptr) return;
  SetFocus(control);
  if (DlgCode(control, nullptr) & DLGC_HASSETSEL) SendMessageW(control, 0x00B1, 0, -1);  // EM_SETSEL
  if (auto info = InfoOf(dialog)) info->savedFocus = control;
}

// Tells the dialog that a button was clicked, without involving the button. `control` may be null
// when no control has that id.
void Click(HWND dialog, int id, HWND control) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Builds the dialog hidden, adds the controls, runs WM_INITDIALOG and only then shows it, so a
// half-built dialog is not seen. Null means failure, or that a message handler destroyed the
// dialog on the way; hence the repeated IsWindow checks.
HWND Create(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM init, bool modal) {
  bool child = (t.style & WS_CHILD) != 0;
  if (parent != nullptr && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (child && parent == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Size: the template gives the client area in dialog units.
  RECT client{0, 0, DialogUnitsToPixelsX(t.cx), DialogUnitsToPixelsY(t.cy)};
  DWORD style = t.style;
  RECT frame = client;
  // The frame is grown around the client area, so left and top can become negative and the size
  // must be taken as a difference.
  AdjustWindowRectEx(&frame, style & ~static_cast<DWORD>(WS_VISIBLE), FALSE, t.exStyle);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  int x = DialogUnitsToPixelsX(t.x);
  int y = DialogUnitsToPixelsY(t.y);
  if (!child && (t.style & DS_CENTER)) {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (parent != nullptr) GetWindowRect(parent, &area);
    // With an owner from 100 to 500 and a width of 200, x is 100 + (400 - 200) / 2 = 200. A dialog
    // wider than the area sticks out equally on both sides: a width of 600 gives 0.
    x = area.left + ((area.right - area.left) - width) / 2;
    y = area.top + ((area.bottom - area.top) - height) / 2;
  } else if (!child && parent != nullptr && !(t.style & DS_ABSALIGN)) {
    // Template positions count from the owner's client area, while a top-level window needs screen
    // coordinates. A child dialog keeps its position, which is already relative to the parent.
    POINT origin{0, 0};
    ClientToScreen(parent, &origin);
    x += origin.x;
    y += origin.y;
  }

  std::u16string className = t.className.empty() ? std::u16string(u"#32770") : t.className;
  auto info = std::make_shared<DialogInfo>();
  info->modal = modal;
  info->owner = parent;
  if (Painter* painter = GetPainter()) {
    info->font = painter->DialogFont(t.faceName, t.pointSize, t.weight, t.italic);
  }
  // The dialog procedure sees every message from WM_NCCREATE on, as on
  // Windows: DefDlgProcW claims the pending record with the first message.
  Pending pending{proc, info};
  t_pending.push_back(&pending);
  HWND hwnd = CreateWindowExW(t.exStyle, className.c_str(), t.title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE),
                              x, y, width, height, parent, nullptr, instance, nullptr);
  // Popped before the result is tested, so that a failed creation leaves the stack balanced, and
  // before the controls are created, so that none of them meets this record.
  t_pending.pop_back();
  if (hwnd == nullptr) return nullptr;
  if (!pending.claimed) {  // a class whose procedure does not go through DefDlgProcW
    {
      std::lock_guard lk(S().mu);
      auto w = FindWindowLocked(hwnd);
      if (w && !w->dialog) w->dialog = info;
    }
    if (proc != nullptr) SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  }

  if (info->font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
  for (const auto& item : t.items) {
    // Edges are converted, not widths, so two controls that share an edge in dialog units still
    // share it in pixels after rounding.
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(hwnd, &r);
    HWND control = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                   r.left, r.top, r.right - r.left, r.bottom - r.top, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance, nullptr);
    if (control == nullptr) {
      if (t.style & DS_NOFAILCREATE) continue;
      // Saved because DestroyWindow can overwrite the last error.
      DWORD error = GetLastError();
      DestroyWindow(hwnd);
      SetLastError(error);
      return nullptr;
    }
    if (info->font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
    // The first control that reports itself as the default push button supplies the id; later ones
    // are ignored.
    if (info->defId == 0 && (DlgCode(control, nullptr) & DLGC_DEFPUSHBUTTON)) info->defId = static_cast<int>(item.id);
  }
  if (!IsWindow(hwnd)) return nullptr;

  HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  LRESULT focus = 0;
  // Called directly, so its return value arrives unchanged: nonzero asks for the focus to go to
  // `first`. Without a procedure, focus stays 0 and no control is focused here.
  if (DLGPROC p = DialogProcOf(hwnd)) focus = p(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
  if (!IsWindow(hwnd)) return nullptr;
  // Recorded even if the dialog stays hidden, because the modal call shows it later and then needs
  // this control.
  if (focus && first != nullptr) info->savedFocus = first;
  if (t.style & WS_VISIBLE) {
    ShowWindow(hwnd, child ? SW_SHOWNA : SW_SHOWNORMAL);
    if (!child && focus && first != nullptr && GetActiveWindow() == hwnd) FocusControl(hwnd, first);
  }
  return hwnd;
}

}  // namespace

// Updates each dialog above the control, not just the nearest, so with a dialog nested in another,
// both return to the same control.
void RememberDialogFocus(HWND control) {
  for (HWND above = GetAncestor(control, GA_PARENT); above != nullptr; above = GetAncestor(above, GA_PARENT)) {
    if (auto info = InfoOf(above)) info->savedFocus = control;
  }
}

}  // namespace platform::windows::detail

using namespace platform::windows;
using namespace platform::windows::detail;

void platform::windows::SetModalIdleHook(ModalIdleHook hook) { t_modalIdleHook = std::move(hook); }

// True makes the modal loop look for messages again instead of blocking; without a hook the answer
// is false.
bool platform::windows::RunModalIdleHook(HWND modal) {
  if (!t_modalIdleHook) return false;
  auto hook = t_modalIdleHook;  // the hook may replace itself
  return hook(modal);
}

bool platform::windows::IsDialogWindow(HWND hwnd) { return InfoOf(hwnd) != nullptr; }

HFONT platform::windows::GetDialogFont(HWND dialog) {
  auto info = InfoOf(dialog);
  return info ? info->font : nullptr;
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM init) {
  if (dialogTemplate == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Create(instance, *dialogTemplate, parent, proc, init, false);
}

namespace {

// A missing resource keeps the error left by FindResourceW; data that cannot be read or decoded
// sets ERROR_INVALID_DATA.
std::optional<DialogTemplate> LoadTemplate(HINSTANCE instance, LPCWSTR name) {
  HMODULE module = reinterpret_cast<HMODULE>(instance);
  HRSRC res = FindResourceW(module, name, RT_DIALOG);
  if (res == nullptr) return std::nullopt;
  HGLOBAL data = LoadResource(module, res);
  DWORD size = SizeofResource(module, res);
  const auto* bytes = static_cast<const BYTE*>(LockResource(data));
  std::string error;
  auto t = bytes ? platform::files::DecodeDialogTemplate(bytes, size, error) : std::nullopt;
  if (!t) SetLastError(ERROR_INVALID_DATA);
  return t;
}

}  // namespace

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  auto t = LoadTemplate(instance, name);
  if (!t) return nullptr;
  return Create(instance, *t, parent, proc, init, false);
}

// Returns the value given to EndDialog, -1 if the dialog could not be created, or 0 if it went
// away or the loop quit without EndDialog.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM init) {
  if (dialogTemplate == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A child window cannot own a dialog: its top-level window does.
  if (owner != nullptr && IsWindow(owner)) owner = GetAncestor(owner, GA_ROOT);
  // Copied because the caller's template is const and a modal dialog must be a top-level window,
  // whatever its style says.
  DialogTemplate t = *dialogTemplate;
  t.style &= ~static_cast<DWORD>(WS_CHILD);
  // Read before creation; it decides whether this function disables the owner and enables it again
  // at the end.
  bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  HWND dialog = Create(instance, t, owner, proc, init, true);
  if (dialog == nullptr) return -1;
  auto info = InfoOf(dialog);
  // Done after creation, so a failed creation leaves the owner usable.
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  // A modal dialog is shown even without WS_VISIBLE, since the user could not answer it otherwise.
  // If WM_INITDIALOG already called EndDialog, it stays hidden.
  if (!info->ended && IsWindow(dialog) && !IsWindowVisible(dialog)) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (info->savedFocus && IsWindow(info->savedFocus)) FocusControl(dialog, info->savedFocus);
  }

  bool quit = false;
  int quitCode = 0;
  platform::windows::ModalLoop loop([dialog] { EndDialog(dialog, IDCANCEL); });
  while (!info->ended && IsWindow(dialog)) {
    MSG msg;
    // Peeking without removal detects an empty queue. The owner then gets WM_ENTERIDLE and the
    // idle hook may do some work; when the hook returns false, GetMessageW below waits.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (owner != nullptr && IsWindow(owner))
        SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dialog));
      // The owner's handler may have ended the dialog; without this test the loop could block
      // waiting for a message that does not come.
      if (info->ended || !IsWindow(dialog)) break;
      if (RunModalIdleHook(dialog)) continue;
    }
    // Zero means WM_QUIT, which is now off the queue. The code is kept and posted again after
    // cleanup, so that the outer message loop ends too.
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  INT_PTR result = info->ended ? info->result : 0;
  // The owner is enabled and activated before the dialog is destroyed, so that activation has a
  // window of this program to go to.
  if (ownerWasEnabled && IsWindow(owner)) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (quit) PostQuitMessage(quitCode);
  return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM init) {
  auto t = LoadTemplate(instance, name);
  if (!t) return -1;
  return DialogBoxIndirectParamW(instance, &*t, owner, proc, init);
}

// Only records the result and hides the window. A modal dialog is destroyed by its loop, which
// notices `ended` on its next check, so the dialog procedure can go on using the window after this
// call.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto info = InfoOf(dialog);
  if (!info) {
    SetLastError(IsWindow(dialog) ? ERROR_WINDOW_NOT_DIALOG : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  info->ended = true;
  info->result = result;
  if (info->modal && info->owner != nullptr && IsWindow(info->owner)) EnableWindow(info->owner, TRUE);
  ShowWindow(dialog, SW_HIDE);
  if (!info->modal) info->ended = false;  // a modeless dialog can be shown again
  return TRUE;
}

LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) Claim(hwnd);
  if (DLGPROC proc = DialogProcOf(hwnd)) {
    // Cleared first, so that a procedure which returns TRUE without setting a result yields 0 and
    // not the value left by an earlier message.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(hwnd, msg, wParam, lParam);
    if (!IsWindow(hwnd)) return handled;  // destroyed by its own procedure
    if (handled) {
      // For these messages the return value is itself the answer, such as a brush handle; for
      // others a nonzero return only means handled, and the answer is in DWLP_MSGRESULT.
      if (msg == WM_INITDIALOG || IsCtlColor(msg) || msg == 0x0037 /* WM_QUERYDRAGICON */) return handled;
      return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
    }
  }
  auto info = InfoOf(hwnd);
  switch (msg) {
    case WM_SETFONT:
      if (info) info->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return info ? reinterpret_cast<LRESULT>(info->font) : 0;
    case DM_GETDEFID: {
      int id = info ? info->defId : 0;
      // The id goes in the low word and DC_HASDEFID in the high word, so a caller can tell a real
      // id from the plain 0 for none.
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      if (!info) return FALSE;
      int old = info->defId;
      info->defId = static_cast<int>(wParam);
      if (old != info->defId) {
        HWND oldButton = old ? GetDlgItem(hwnd, old) : nullptr;
        HWND newButton = info->defId ? GetDlgItem(hwnd, info->defId) : nullptr;
        // Each button is asked first, so a control that is not a push button in the expected state
        // keeps its style.
        if (oldButton && (DlgCode(oldButton, nullptr) & DLGC_DEFPUSHBUTTON))
          SendMessageW(oldButton, BM_SETSTYLE, 0 /* BS_PUSHBUTTON */, TRUE);
        if (newButton && (DlgCode(newButton, nullptr) & DLGC_UNDEFPUSHBUTTON))
          SendMessageW(newButton, BM_SETSTYLE, 1 /* BS_DEFPUSHBUTTON */, TRUE);
      }
      return TRUE;
    }
    case DM_REPOSITION: {
      // Bring a top-level dialog back inside the screen.
      RECT r;
      if (!GetWindowRect(hwnd, &r) || (StyleOf(hwnd) & WS_CHILD)) return 0;
      int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
      // On a screen 1024 wide, a dialog 300 wide at 900 moves to 724, and one at -50 moves to 0.
      // One 1200 wide gives -176, which the outer max raises to 0, keeping the left edge visible.
      int x = std::max<LONG>(0, std::min<LONG>(r.left, cx - (r.right - r.left)));
      int y = std::max<LONG>(0, std::min<LONG>(r.top, cy - (r.bottom - r.top)));
      if (x != r.left || y != r.top) SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      return 0;
    }
    case WM_CLOSE:
      // Closing becomes a Cancel click, so the dialog procedure decides what happens. It is
      // posted, so it arrives after this message has returned.
      PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
      return 0;
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero lParam means that wParam is the control's handle; otherwise wParam is a
      // direction, nonzero for backwards.
      if (lParam)
        target = reinterpret_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(hwnd, GetFocus(), wParam ? TRUE : FALSE);
      FocusControl(hwnd, target);
      return 0;
    }
    case WM_ACTIVATE:
      if (!info) break;
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus outside the dialog is not recorded, so the earlier control is kept.
        if (focus && IsChild(hwnd, focus)) info->savedFocus = focus;
      } else {
        HWND target = info->savedFocus && IsWindow(info->savedFocus) ? info->savedFocus
                                                                      : GetNextDlgTabItem(hwnd, nullptr, FALSE);
        // Plain SetFocus, not FocusControl, so coming back to the dialog does not select an edit's
        // whole text.
        if (target && IsWindowVisible(hwnd)) SetFocus(target);
      }
      return 0;
    case WM_SETFOCUS: {
      if (!info) break;
      HWND target = info->savedFocus && IsWindow(info->savedFocus) ? info->savedFocus
                                                                    : GetNextDlgTabItem(hwnd, nullptr, FALSE);
      // The dialog window does not keep the focus for itself but passes it to a control, so typing
      // has somewhere to go.
      if (target) SetFocus(target);
      return 0;
    }
    case WM_KILLFOCUS:
      return 0;
    case WM_ERASEBKGND: {
      Painter* painter = GetPainter();
      if (!painter || wParam == 0) return 0;
      // Asks through a message, so the dialog procedure can supply its own background brush.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      if (brush == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
      RECT rc;
      GetClientRect(hwnd, &rc);
      painter->FillRect(reinterpret_cast<HDC>(wParam), rc, brush);
      return 1;
    }
    case WM_GETDLGCODE:
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Walks the direct children in a circle, reversed for `previous`, and returns the next one that is
// a visible, enabled tab stop. If there is none, `control` comes back unchanged.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto controls = Controls(dialog);
  if (controls.empty()) return nullptr;
  if (previous) std::reverse(controls.begin(), controls.end());
  HWND from = control ? DirectChild(dialog, control) : nullptr;
  auto start = from ? std::find(controls.begin(), controls.end(), from) : controls.end();
  std::size_t n = controls.size();
  // Without a starting control the walk begins at the last index, so the first step reaches index
  // 0: with four controls, (3 + 1) % 4 = 0. The n-th step returns to the start, so a lone tab stop
  // finds itself.
  std::size_t begin = start == controls.end() ? n - 1 : static_cast<std::size_t>(start - controls.begin());
  for (std::size_t step = 1; step <= n; ++step) {
    HWND c = controls[(begin + step) % n];
    if ((StyleOf(c) & WS_TABSTOP) && Navigable(c)) return c;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  auto controls = Controls(dialog);
  HWND from = DirectChild(dialog, control);
  auto at = std::find(controls.begin(), controls.end(), from);
  if (at == controls.end()) return nullptr;
  // The group: back to its WS_GROUP control, forward up to the next one.
  auto first = at;
  while (first != controls.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
  // Starts after the current control, so that its own WS_GROUP does not end the group. With A and
  // D marked in A B C D, starting from C gives the group A B C; next wraps to A, and previous
  // gives B.
  auto last = at + 1;
  while (last != controls.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
  std::vector<HWND> group(first, last);
  if (previous) std::reverse(group.begin(), group.end());
  auto pos = std::find(group.begin(), group.end(), from) - group.begin();
  for (std::size_t step = 1; step <= group.size(); ++step) {
    HWND c = group[(static_cast<std::size_t>(pos) + step) % group.size()];
    if (Navigable(c)) return c;
  }
  return control;
}

// TRUE means that the message was used up, either as a navigation key or by dispatching it here,
// so the caller must not dispatch it again. FALSE means that it belongs to a window outside the
// dialog.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    // The control with the key is asked first, so a multi-line edit, for example, can keep Tab or
    // the arrows. A `break` below then leaves the switch and the key is dispatched normally.
    LRESULT code = DlgCode(msg->hwnd, msg);
    if (!(code & DLGC_WANTALLKEYS)) {
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          FocusControl(dialog, GetNextDlgTabItem(dialog, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) ? TRUE : FALSE));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND focus = GetFocus();
          if (!focus) return TRUE;
          BOOL back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dialog, focus, back);
          if (next && next != focus) {
            FocusControl(dialog, next);
            // Arrowing onto a radio button also selects it, through a real click, so the dialog
            // hears of the change.
            if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND focus = GetFocus();
          LRESULT focusCode = focus ? DlgCode(focus, msg) : 0;
          // A focused push button wins over the dialog's default button, whether or not it is
          // drawn as the default.
          if (focus && (focusCode & DLGC_DEFPUSHBUTTON) && IsChild(dialog, focus)) {
            Click(dialog, GetDlgCtrlID(focus), focus);
            return TRUE;
          }
          if (focus && (focusCode & DLGC_UNDEFPUSHBUTTON) && IsChild(dialog, focus)) {
            Click(dialog, GetDlgCtrlID(focus), focus);
            return TRUE;
          }
          LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
          // A default id of 5 arrives as low word 5 with DC_HASDEFID above it; a reply of 0 lacks
          // the mark and falls back to IDOK.
          int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          HWND button = GetDlgItem(dialog, id);
          // The command is sent even if no button has the id, so a dialog without one still hears
          // Enter. A disabled button swallows the key.
          if (button == nullptr || IsWindowEnabled(button)) Click(dialog, id, button);
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND button = GetDlgItem(dialog, IDCANCEL);
          if (button == nullptr || IsWindowEnabled(button)) Click(dialog, IDCANCEL, button);
          return TRUE;
        }
        default:
          break;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  rect->left = DialogUnitsToPixelsX(rect->left);
  rect->right = DialogUnitsToPixelsX(rect->right);
  rect->top = DialogUnitsToPixelsY(rect->top);
  rect->bottom = DialogUnitsToPixelsY(rect->bottom);
  return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
  // Emptied first, so a missing control leaves an empty string and not old contents.
  if (buffer && maxCount > 0) buffer[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextW(item, buffer, maxCount)) : 0;
}

// Accepts spaces, an optional minus if signed, digits and more spaces; anything else fails.
// Failure returns 0, as does the text "0", so only `translated` tells them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND item = GetDlgItem(dialog, id);
  if (!item) return 0;
  int n = GetWindowTextLengthW(item);
  // One extra unit makes room for the terminator; the resize then trims to the length actually
  // copied.
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(item, text.data(), n + 1)));
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  std::size_t digits = i;
  long long value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    value = value * 10 + (text[i] - u'0');
    // Checked after each digit, so value stays far below the limit of long long however long the
    // text is.
    if (value > 0xFFFFFFFFll) return 0;
    ++i;
  }
  // Rejects empty text and a lone minus. An unsigned read of "-5" also ends here, because the
  // minus was not skipped.
  if (i == digits) return 0;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i != text.size()) return 0;
  if (isSigned) {
    if (negative) value = -value;
    // "3000000000" passes as unsigned but fails here as signed.
    if (value < -2147483648ll || value > 2147483647ll) return 0;
  }
  if (translated) *translated = TRUE;
  // A negative number comes back as its 32-bit pattern: "-5" gives 4294967291, which the caller
  // casts to int.
  return static_cast<UINT>(static_cast<std::uint32_t>(value));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits print differently: 4294967295 becomes "-1" when signed.
  std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string text(digits.begin(), digits.end());
  return SetDlgItemTextW(dialog, id, text.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

// A missing control gives 0, the same as an unchecked button.
UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Goes by id, not by group or class, so each direct child in the range gets the message. A
  // `check` outside the range clears them all.
  for (HWND c : Controls(dialog)) {
    int id = GetDlgCtrlID(c);
    if (id >= first && id <= last) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}
