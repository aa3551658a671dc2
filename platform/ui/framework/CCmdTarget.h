// CCmdTarget and message maps: the tables that route window messages,
// commands, notifications and thread messages to member functions.
//
// A class that handles messages declares DECLARE_MESSAGE_MAP() and defines
// its table between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(),
// with entries such as ON_COMMAND(id, &Class::OnFoo). Lookup walks the table
// of the object's class, then its base's, and takes the first entry that
// matches; an entry in a derived class therefore hides the base's entry for
// the same message. Handlers are called through a small function made for the
// entry, so the handler's signature is checked by the compiler.
//
// Where it differs from MFC: the member is always written with its class
// (&Class::OnFoo); there are no run-time class records. Command and
// notification codes are matched on their low 16 bits, as MFC stores them.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/windows/Windows.h"

class CCmdTarget;
class CCmdUI;
struct NMHDR;  // defined by the common controls; only the pointer passes here

#ifndef WM_NOTIFY
#define WM_NOTIFY 0x004E
#endif
#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif

// Command notification codes of the framework.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))
// A reflected message arrives at the control as WM_REFLECT_BASE + message.
#define WM_REFLECT_BASE 0xBC00

#ifndef afx_msg
#define afx_msg
#endif
#ifndef PASCAL
#define PASCAL
#endif

// What a handler thunk gets: the message and its parameters, the command id
// and code (commands and notifications), the extra pointer of a command
// (CCmdUI* for update handlers), and where the handler's result goes.
struct AfxMsgCall {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  UINT id = 0;
  void* extra = nullptr;
  LRESULT result = 0;
};

// Calls the handler; false when it declined the message (the _EX entries).
using AfxHandlerThunk = bool (*)(CCmdTarget* target, AfxMsgCall& call);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;             // window message (WM_COMMAND, WM_NOTIFY, ...); 0 ends the table
  UINT nCode;                // control or notification code (low 16 bits compared)
  UINT nID;                  // first control or command id
  UINT nLastID;              // last id of the range
  const UINT* pRegistered;   // registered message: the variable that holds its number
  AfxHandlerThunk pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace platform::ui::detail {
// The first entry of the map chain for a window or thread message other than
// WM_COMMAND and WM_NOTIFY; null when none.
const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message);
// The first entry for a command or notification (message WM_COMMAND or
// WM_NOTIFY, or a reflected one) with this code and an id range holding id.
const AFX_MSGMAP_ENTRY* FindCommandEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id,
                                         const AFX_MSGMAP_ENTRY* after = nullptr);
}  // namespace platform::ui::detail

class CCmdTarget {
 public:
  CCmdTarget() = default;
  virtual ~CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Routes a command (nCode CN_COMMAND or a control's notification code),
  // an update request (CN_UPDATE_COMMAND_UI, pExtra the CCmdUI*) or a
  // notification (nCode MAKELONG(code, WM_NOTIFY), pExtra an
  // AFX_NOTIFY*) through this object's map. TRUE when a handler took it; with
  // pHandlerInfo set, only says whether one would, without calling it.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

 protected:
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  friend class CWnd;
  friend class CWinThread;
};

// The notification record that OnCmdMsg passes for WM_NOTIFY.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// --- Declaring and defining maps ---------------------------------------------

#define DECLARE_MESSAGE_MAP()                                  \
 protected:                                                    \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();         \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                    \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                        \
    using ThisClass [[maybe_unused]] = theClass;                                  \
    using TheBaseClass = baseClass;                                               \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                  \
  AFX_MSGMAP_ENTRY{0, 0, 0, 0, nullptr, nullptr}                                           \
  }                                                                                        \
  ;                                                                                        \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                      \
  }

// A handler thunk: its body runs with `self` (ThisClass*) and `call` (AfxMsgCall&).
#define AFX_THUNK(...)                                                      \
  [](CCmdTarget* afxTarget, [[maybe_unused]] AfxMsgCall& call) -> bool {    \
    [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(afxTarget);  \
    __VA_ARGS__;                                                            \
  }

#define AFX_ENTRY(msg, code, nID, nLastID, registered, ...)                                         \
  AFX_MSGMAP_ENTRY{static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(nID),         \
                   static_cast<UINT>(nLastID), registered, AFX_THUNK(__VA_ARGS__)},

// --- Commands ------------------------------------------------------------------

// void Handler()
#define ON_COMMAND(nID, memberFxn) \
  AFX_ENTRY(WM_COMMAND, CN_COMMAND, nID, nID, nullptr, (self->*(memberFxn))(); return true)
// BOOL Handler(UINT id): FALSE passes the command on
#define ON_COMMAND_EX(nID, memberFxn) \
  AFX_ENTRY(WM_COMMAND, CN_COMMAND, nID, nID, nullptr, return (self->*(memberFxn))(call.id) != FALSE)
// void Handler(UINT id)
#define ON_COMMAND_RANGE(nID, nIDLast, memberFxn) \
  AFX_ENTRY(WM_COMMAND, CN_COMMAND, nID, nIDLast, nullptr, (self->*(memberFxn))(call.id); return true)
// void Handler(CCmdUI*)
#define ON_UPDATE_COMMAND_UI(nID, memberFxn)                                      \
  AFX_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, nID, nID, nullptr,                   \
            (self->*(memberFxn))(static_cast<CCmdUI*>(call.extra)); return true)
#define ON_UPDATE_COMMAND_UI_RANGE(nID, nIDLast, memberFxn)                        \
  AFX_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, nID, nIDLast, nullptr,               \
            (self->*(memberFxn))(static_cast<CCmdUI*>(call.extra)); return true)

// Control notifications through WM_COMMAND: void Handler()
#define ON_CONTROL(code, nID, memberFxn) \
  AFX_ENTRY(WM_COMMAND, code, nID, nID, nullptr, (self->*(memberFxn))(); return true)
// void Handler(UINT id)
#define ON_CONTROL_RANGE(code, nID, nIDLast, memberFxn) \
  AFX_ENTRY(WM_COMMAND, code, nID, nIDLast, nullptr, (self->*(memberFxn))(call.id); return true)
// Reflected back to the control's own object: void Handler()
#define ON_CONTROL_REFLECT(code, memberFxn) \
  AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0xFFFF, nullptr, (self->*(memberFxn))(); return true)

#define ON_BN_CLICKED(nID, memberFxn) ON_CONTROL(0 /* BN_CLICKED */, nID, memberFxn)
#define ON_BN_DOUBLECLICKED(nID, memberFxn) ON_CONTROL(5 /* BN_DOUBLECLICKED */, nID, memberFxn)
#define ON_EN_CHANGE(nID, memberFxn) ON_CONTROL(0x0300 /* EN_CHANGE */, nID, memberFxn)
#define ON_EN_UPDATE(nID, memberFxn) ON_CONTROL(0x0400 /* EN_UPDATE */, nID, memberFxn)
#define ON_EN_KILLFOCUS(nID, memberFxn) ON_CONTROL(0x0200 /* EN_KILLFOCUS */, nID, memberFxn)
#define ON_LBN_SELCHANGE(nID, memberFxn) ON_CONTROL(1 /* LBN_SELCHANGE */, nID, memberFxn)
#define ON_LBN_DBLCLK(nID, memberFxn) ON_CONTROL(2 /* LBN_DBLCLK */, nID, memberFxn)
#define ON_STN_CLICKED(nID, memberFxn) ON_CONTROL(0 /* STN_CLICKED */, nID, memberFxn)

// --- Notifications (WM_NOTIFY) -------------------------------------------------

// void Handler(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, nID, memberFxn)                                                        \
  AFX_ENTRY(WM_NOTIFY, code, nID, nID, nullptr,                                                 \
            (self->*(memberFxn))(reinterpret_cast<NMHDR*>(call.lParam), &call.result); return true)
// void Handler(UINT id, NMHDR*, LRESULT*)
#define ON_NOTIFY_RANGE(code, nID, nIDLast, memberFxn)                                                   \
  AFX_ENTRY(WM_NOTIFY, code, nID, nIDLast, nullptr,                                                      \
            (self->*(memberFxn))(call.id, reinterpret_cast<NMHDR*>(call.lParam), &call.result); return true)
// BOOL Handler(UINT id, NMHDR*, LRESULT*): FALSE passes the notification on
#define ON_NOTIFY_EX_RANGE(code, nID, nIDLast, memberFxn)                                           \
  AFX_ENTRY(WM_NOTIFY, code, nID, nIDLast, nullptr,                                                 \
            return (self->*(memberFxn))(call.id, reinterpret_cast<NMHDR*>(call.lParam), &call.result) != FALSE)
#define ON_NOTIFY_EX(code, nID, memberFxn) ON_NOTIFY_EX_RANGE(code, nID, nID, memberFxn)
// Reflected to the control's own object: void Handler(NMHDR*, LRESULT*)
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                    \
  AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0xFFFF, nullptr,                            \
            (self->*(memberFxn))(reinterpret_cast<NMHDR*>(call.lParam), &call.result); return true)

// --- Messages --------------------------------------------------------------------

// LRESULT Handler(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
  AFX_ENTRY(message, 0, 0, 0, nullptr, call.result = (self->*(memberFxn))(call.wParam, call.lParam); return true)
// The same for a message number held in a UINT variable (RegisterWindowMessage).
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  AFX_ENTRY(0, 0, 0, 0, &(nMessageVariable),                \
            call.result = (self->*(memberFxn))(call.wParam, call.lParam); return true)
// Thread messages of a CWinThread: void Handler(WPARAM, LPARAM)
#define ON_THREAD_MESSAGE(message, memberFxn) \
  AFX_ENTRY(message, 0, 0, 0, nullptr, (self->*(memberFxn))(call.wParam, call.lParam); return true)
#define ON_REGISTERED_THREAD_MESSAGE(nMessageVariable, memberFxn) \
  AFX_ENTRY(0, 0, 0, 0, &(nMessageVariable), (self->*(memberFxn))(call.wParam, call.lParam); return true)

// Standard window messages to their fixed handler names.
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, nullptr, self->OnDestroy(); return true)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, nullptr, self->OnClose(); return true)
// void OnTimer(UINT_PTR id)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, nullptr, self->OnTimer(call.wParam); return true)
// void OnSysCommand(UINT id, LPARAM)
#define ON_WM_SYSCOMMAND() \
  AFX_ENTRY(0x0112 /* WM_SYSCOMMAND */, 0, 0, 0, nullptr, \
            self->OnSysCommand(static_cast<UINT>(call.wParam), call.lParam); return true)
// UINT OnPowerBroadcast(UINT event, LPARAM data)
#define ON_WM_POWERBROADCAST()                                                         \
  AFX_ENTRY(0x0218 /* WM_POWERBROADCAST */, 0, 0, 0, nullptr,                          \
            call.result = self->OnPowerBroadcast(static_cast<UINT>(call.wParam), call.lParam); return true)
// BOOL OnQueryEndSession()
#define ON_WM_QUERYENDSESSION() \
  AFX_ENTRY(WM_QUERYENDSESSION, 0, 0, 0, nullptr, call.result = self->OnQueryEndSession(); return true)
// void OnChar(UINT ch, UINT repeat, UINT flags)
#define ON_WM_CHAR()                                                                                  \
  AFX_ENTRY(0x0102 /* WM_CHAR */, 0, 0, 0, nullptr,                                                   \
            self->OnChar(static_cast<UINT>(call.wParam), static_cast<UINT>(call.lParam & 0xFFFF),     \
                         static_cast<UINT>((call.lParam >> 16) & 0xFFFF));                             \
            return true)
// void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
#define ON_WM_INITMENUPOPUP()                                                                            \
  AFX_ENTRY(WM_INITMENUPOPUP, 0, 0, 0, nullptr,                                                          \
            self->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(call.wParam)),                \
                                  static_cast<UINT>(call.lParam & 0xFFFF), (call.lParam >> 16) != 0);    \
            return true)
// void OnDrawItem(int id, DRAWITEMSTRUCT*): the owner draws; the result is TRUE
#define ON_WM_DRAWITEM()                                                                             \
  AFX_ENTRY(0x002B /* WM_DRAWITEM */, 0, 0, 0, nullptr,                                              \
            self->OnDrawItem(static_cast<int>(call.wParam), reinterpret_cast<DRAWITEMSTRUCT*>(call.lParam)); \
            call.result = TRUE; return true)
// BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT mouseMessage)
#define ON_WM_SETCURSOR()                                                                            \
  AFX_ENTRY(0x0020 /* WM_SETCURSOR */, 0, 0, 0, nullptr,                                             \
            call.result = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(call.wParam)),   \
                                            static_cast<UINT>(call.lParam & 0xFFFF),                 \
                                            static_cast<UINT>((call.lParam >> 16) & 0xFFFF));         \
            return true)
// HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor): every WM_CTLCOLOR*
// message, ctlColor the CTLCOLOR_* kind (the message's offset from
// WM_CTLCOLORMSGBOX)
#define AFX_CTLCOLOR_ENTRY(msg)                                                                      \
  AFX_ENTRY(msg, 0, 0, 0, nullptr,                                                                   \
            call.result = reinterpret_cast<LRESULT>(self->OnCtlColor(                                \
                CDC::FromHandle(reinterpret_cast<HDC>(call.wParam)),                                 \
                CWnd::FromHandle(reinterpret_cast<HWND>(call.lParam)), (msg) - 0x0132));             \
            return true)
#define ON_WM_CTLCOLOR()                                                                             \
  AFX_CTLCOLOR_ENTRY(0x0132) AFX_CTLCOLOR_ENTRY(0x0133) AFX_CTLCOLOR_ENTRY(0x0134)                   \
  AFX_CTLCOLOR_ENTRY(0x0135) AFX_CTLCOLOR_ENTRY(0x0136) AFX_CTLCOLOR_ENTRY(0x0137) AFX_CTLCOLOR_ENTRY(0x0138)
// Reflected to the control's own object: HBRUSH CtlColor(CDC* dc, UINT ctlColor);
// a null brush leaves the parent's answer.
#define ON_WM_CTLCOLOR_REFLECT()                                                                     \
  AFX_ENTRY(WM_REFLECT_BASE + 0x0019 /* WM_CTLCOLOR */, 0, 0, 0, nullptr,                            \
            call.result = reinterpret_cast<LRESULT>(                                                 \
                self->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(call.wParam)),                 \
                               static_cast<UINT>(call.lParam)));                                     \
            return call.result != 0)
// void OnPaint()
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, nullptr, self->OnPaint(); return true)
// UINT OnGetDlgCode()
#define ON_WM_GETDLGCODE() \
  AFX_ENTRY(0x0087 /* WM_GETDLGCODE */, 0, 0, 0, nullptr, call.result = self->OnGetDlgCode(); return true)
