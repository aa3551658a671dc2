// CWnd: the framework's object for a window, and AfxWndProc, the window
// procedure that routes a window's messages to its object's message map.
//
// On Linux as in MFC:
// - An object is attached to at most one HWND and a window to at most one
//   permanent object (Attach, SubclassWindow, CreateEx). FromHandle gives the
//   permanent object, or a temporary one that lives until the thread's next
//   idle time (CWinThread::OnIdle) and must not be kept.
// - Messages reach WindowProc, which looks up the map (OnWndMsg) and
//   otherwise calls DefWindowProc: the window's previous procedure when the
//   object subclassed it, else ::DefWindowProcW.
// - WM_COMMAND and WM_NOTIFY from a child control are first reflected to the
//   child's own object (ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT), then routed
//   through OnCmdMsg.
// - After WM_NCDESTROY the object is detached and PostNcDestroy runs (classes
//   that own themselves delete themselves there). When the window was its
//   thread's main window, the thread's loop is told to end (WM_QUIT 0).
// - A CException* thrown out of a handler is caught by AfxWndProc and handed
//   to the thread's ProcessWndProcException.
// - EnableToolTips gives the window's child controls tooltips: the
//   window's PreTranslateMessage (which dialogs' call first) relays the mouse
//   over it and its children to a tooltip control (platform/ui/controls/
//   ToolTip.h) whose one tool is the child under the mouse (OnToolHitTest:
//   TTF_IDISHWND, the text asked from this window with TTN_NEEDTEXTW, whose
//   idFrom is the child's handle; handle it with ON_NOTIFY_EX(TTN_NEEDTEXTW,
//   0, ...)). The tooltip control goes with the window.
// Where it differs from MFC: a window created by CreateEx with a class whose
// procedure is not AfxWndProc is attached after CreateWindowExW returns, so
// its object does not see WM_NCCREATE and WM_CREATE; windows of the
// framework's own class (AfxRegisterWndClass) see them.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/framework/CCmdTarget.h"
#include "platform/windows/Windows.h"

class CDC;
class CWinThread;
struct TOOLINFOW;

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  // Destroys a window still attached (as MFC does, with a warning to stderr).
  ~CWnd() override;

  HWND m_hWnd = nullptr;

  operator HWND() const { return m_hWnd; }
  // Unlike MFC, never call it through a null pointer.
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The permanent object of hwnd, else a temporary one (null for null hwnd).
  static CWnd* PASCAL FromHandle(HWND hwnd);
  // The permanent object of hwnd, or null.
  static CWnd* PASCAL FromHandlePermanent(HWND hwnd);

  // Binds an existing window to this object without changing its procedure.
  // FALSE when this object or the window is already bound.
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Binds and routes the window's messages through AfxWndProc; the previous
  // procedure becomes DefWindowProc's. PreSubclassWindow runs first.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Creates the window with CreateWindowExW and binds it (see the top). For a
  // child, nIDorHMenu is its control id.
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                        int width, int height, HWND parent, HMENU nIDorHMenu, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  void SetWindowText(LPCWSTR text);
  int GetWindowText(LPWSTR buffer, int maxChars) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;

  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  void SetDlgItemText(int id, LPCWSTR text);
  int GetDlgItemText(int id, CString& text) const;

  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  CWnd* GetParent() const;
  CWnd* SetFocus();
  static CWnd* PASCAL GetFocus();
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  void GetWindowRect(LPRECT rect) const;
  void GetClientRect(LPRECT rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  BOOL RedrawWindow(LPCRECT rect = nullptr, UINT flags = 0x0001 | 0x0100 | 0x0004);  // invalidate, update now, erase
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  // Centres the window on `alternateOwner`, else on its owner or parent, else
  // on the screen.
  void CenterWindow(CWnd* alternateOwner = nullptr);
  // Removes and adds style bits; with flags, SetWindowPos follows (with
  // SWP_NOSIZE, SWP_NOMOVE, SWP_NOZORDER, SWP_NOACTIVATE added). TRUE when the
  // style changed.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  CWnd* GetTopLevelParent() const;
  BOOL SetForegroundWindow();
  BOOL BringWindowToTop();
  BOOL IsIconic() const;
  void SetFont(HFONT font, BOOL redraw = TRUE);
  HFONT GetFont() const;
  // The window's big or small icon (WM_SETICON, WM_GETICON); SetIcon returns
  // the one it replaces. The window does not own them.
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const;
  // The window's system menu (a temporary object); revert puts the standard
  // one back and gives null.
  class CMenu* GetSystemMenu(BOOL revert) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;

  // Runs the update handlers of target (ON_UPDATE_COMMAND_UI) for every
  // child control with an id, enabling, checking or retitling it; with
  // disableIfNoHandler a control whose id has no command handler is disabled.
  void UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler);
  // Lays out the control bars among the children whose ids are first to
  // last (platform/ui/framework/CControlBar.h) inside rectClient (default:
  // the client area). reposDefault moves them and gives child `leftOver` (0:
  // none) what is left; reposQuery moves nothing and stores what is left in
  // rectParam.
  enum RepositionFlags { reposDefault = 0, reposQuery = 1 };
  void RepositionBars(UINT first, UINT last, UINT leftOver, UINT flag = reposDefault, LPRECT rectParam = nullptr,
                      LPCRECT rectClient = nullptr, BOOL stretch = TRUE);
  // Offers msg to PreTranslateMessage of the objects of its window and each
  // parent up to (and with) hwndStop; TRUE when one took it.
  static BOOL PASCAL WalkPreTranslateTree(HWND hwndStop, MSG* msg);

  // Switches the child controls' tooltips on or off (see the top); FALSE
  // when the tooltip control cannot be made.
  BOOL EnableToolTips(BOOL enable = TRUE);
  // The child control under client point `point`: fills `info` (hwnd this
  // window, uId the child's handle, TTF_IDISHWND, text LPSTR_TEXTCALLBACKW)
  // and returns its id; -1 when no visible child is there. Statics (texts,
  // pictures, group boxes: DLGC_STATIC) count only where no other control is.
  virtual INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const;

  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);

  // Message routing.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // DefWindowProc of the message being handled now.
  LRESULT Default();
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A child's chance at the WM_COMMAND or WM_NOTIFY it sent its parent.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Offers the message to the object of child window `child`.
  static BOOL PASCAL ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // Modal loop of this window (CDialog::DoModal): dispatches messages,
  // idles with WM_KICKIDLE-style updates, and returns when EndModalLoop was
  // called, with its result. A WM_QUIT ends the loop with -1 and is posted
  // again for the outer loop. The loop is one of the thread's modal loops
  // (platform/windows/ModalLoop.h): the program's end ends it with IDCANCEL.
  virtual int RunModalLoop(DWORD flags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int result);

 protected:
  virtual void PreSubclassWindow();
  virtual void PostNcDestroy();

  afx_msg void OnDestroy();
  afx_msg void OnClose();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnPaint();
  // The control's own object answers first (ON_WM_CTLCOLOR_REFLECT), else
  // the default handling.
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);
  // An owner-drawn control's object draws it (reflection), else the default.
  afx_msg void OnDrawItem(int id, DRAWITEMSTRUCT* item);

  // Relays a mouse message over this window or a child to the tooltip control.
  void FilterToolTipMessage(MSG* msg);

  WNDPROC m_pfnSuper = nullptr;
  HWND m_hToolTip = nullptr;  // EnableToolTips's control
  UINT_PTR m_toolNow = 0;     // the child its tool stands for, 0 for none
  bool m_bToolTips = false;
  int m_nModalResult = -1;
  bool m_modalRunning = false;

  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT AfxCallWndProc(CWnd*, HWND, UINT, WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

// The procedure of windows whose messages go through their objects.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The framework's own window class (AfxWndProc, the given style); returns its
// name, registered once per style.
LPCWSTR AfxRegisterWndClass(UINT classStyle);

// The thread's current message (the one PumpMessage or a modal loop read).
const MSG* AfxGetCurrentMessage();

// The main window of the calling thread (its CWinThread's), else of the
// application; null when there is none.
CWnd* AfxGetMainWnd();
