#include "platform/ui/backend/gtk/GtkEdits.h"

#include <string>

#include "platform/ui/backend/gtk/internal/GtkSupport.h"
#include "platform/ui/controls/Edit.h"
#include "platform/windows/Clipboard.h"
#include "platform/windows/Dialogs.h"

namespace platform::ui::gtk {

namespace {

using detail::Utf16;
using detail::Utf8;

constexpr char kEntryCss[] =
    "entry { font-family: \"DejaVu Sans\"; font-size: 8pt; padding: 0 2px; margin: 0; min-height: 0; "
    "border: none; border-radius: 0; box-shadow: none; background: white; color: black; }";

GtkCssProvider* EntryStyle() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kEntryCss, -1, nullptr);
    return p;
  }();
  return provider;
}

std::u16string TextOf(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
  int n = GetWindowTextW(hwnd, reinterpret_cast<LPWSTR>(text.data()), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return text;
}

bool IsSingleLineEdit(HWND hwnd) {
  if (!(SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) return false;
  return (GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE) == 0;
}

// The desktop's clipboard text on the process's clipboard, then WM_PASTE.
void PasteFromDesktop(HWND edit) {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text == nullptr || !IsWindow(edit)) {
    g_free(text);
    return;
  }
  std::u16string wide = Utf16(text);
  g_free(text);
  if (!OpenClipboard(edit)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(WCHAR));
  if (block != nullptr) {
    auto* chars = static_cast<WCHAR*>(GlobalLock(block));
    std::copy(wide.begin(), wide.end(), chars);
    chars[wide.size()] = 0;
    GlobalUnlock(block);
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
  }
  CloseClipboard();
  PostMessageW(edit, WM_PASTE, 0, 0);
}

// WM_COPY or WM_CUT, then what the control put on the process's clipboard
// on the desktop's (a control that refuses, as a password edit does, puts
// nothing there).
void CopyToDesktop(HWND edit, UINT message) {
  if (OpenClipboard(edit)) {
    EmptyClipboard();
    CloseClipboard();
  }
  SendMessageW(edit, message, 0, 0);
  if (!OpenClipboard(edit)) return;
  if (auto* text = static_cast<const WCHAR*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)))) {
    std::string utf8 = Utf8(std::u16string(text));
    GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), -1);
  }
  CloseClipboard();
}

}  // namespace

struct NativeEdits::Entry {
  HWND edit = nullptr;
  HWND top = nullptr;
  GtkWidget* widget = nullptr;
  bool syncing = false;
  RECT rect{};  // in top's client coordinates
  bool seen = false;

  static gboolean OnKey(GtkWidget* /*widget*/, GdkEventKey* event, Entry* e) {
    if (!IsWindow(e->edit)) return TRUE;
    if (event->type == GDK_KEY_PRESS && (event->state & GDK_CONTROL_MASK)) {
      switch (gdk_keyval_to_lower(event->keyval)) {
        case GDK_KEY_v: PasteFromDesktop(e->edit); return TRUE;
        case GDK_KEY_c: CopyToDesktop(e->edit, WM_COPY); return TRUE;
        case GDK_KEY_x: CopyToDesktop(e->edit, WM_CUT); return TRUE;
        default: break;
      }
    }
    // The focus may have moved on (Tab) before GTK's has: keys go where the model's focus is.
    HWND focus = GetFocus();
    detail::PostKey(focus != nullptr && GetAncestor(focus, GA_ROOT) == e->top ? focus : e->edit, event);
    return TRUE;
  }
  static void OnInsert(GtkEditable* editable, gchar* text, gint length, gint* /*position*/, Entry* e) {
    if (e->syncing) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    for (char16_t c : Utf16(std::string(text, static_cast<std::size_t>(length)).c_str()))
      PostMessageW(e->edit, WM_CHAR, c, 1);
  }
  static void OnDelete(GtkEditable* editable, gint start, gint end, Entry* e) {
    if (e->syncing) return;
    g_signal_stop_emission_by_name(editable, "delete-text");
    PostMessageW(e->edit, EM_SETSEL, static_cast<WPARAM>(start), end < 0 ? -1 : end);
    PostMessageW(e->edit, WM_CLEAR, 0, 0);
  }
  static void OnPaste(GtkEntry* entry, Entry* e) {
    g_signal_stop_emission_by_name(entry, "paste-clipboard");
    PasteFromDesktop(e->edit);
  }
  static void OnCopy(GtkEntry* entry, Entry* e) {
    g_signal_stop_emission_by_name(entry, "copy-clipboard");
    CopyToDesktop(e->edit, WM_COPY);
  }
  static void OnCut(GtkEntry* entry, Entry* e) {
    g_signal_stop_emission_by_name(entry, "cut-clipboard");
    CopyToDesktop(e->edit, WM_CUT);
  }
  static void OnSelection(GObject* /*object*/, GParamSpec* /*spec*/, Entry* e) {
    if (e->syncing || !IsWindow(e->edit)) return;
    gint start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(e->widget), &start, &end))
      start = end = gtk_editable_get_position(GTK_EDITABLE(e->widget));
    PostMessageW(e->edit, EM_SETSEL, static_cast<WPARAM>(start), end);
  }
  static gboolean OnFocus(GtkWidget* /*widget*/, GdkEvent* /*event*/, Entry* e) {
    if (!e->syncing && IsWindow(e->edit) && GetFocus() != e->edit) SetFocus(e->edit);
    return FALSE;
  }

  void Make(GtkWidget* fixed) {
    widget = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(widget), FALSE);
    gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(EntryStyle()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(&Entry::OnKey), this);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(&Entry::OnKey), this);
    g_signal_connect(widget, "insert-text", G_CALLBACK(&Entry::OnInsert), this);
    g_signal_connect(widget, "delete-text", G_CALLBACK(&Entry::OnDelete), this);
    g_signal_connect(widget, "paste-clipboard", G_CALLBACK(&Entry::OnPaste), this);
    g_signal_connect(widget, "copy-clipboard", G_CALLBACK(&Entry::OnCopy), this);
    g_signal_connect(widget, "cut-clipboard", G_CALLBACK(&Entry::OnCut), this);
    g_signal_connect(widget, "notify::cursor-position", G_CALLBACK(&Entry::OnSelection), this);
    g_signal_connect(widget, "notify::selection-bound", G_CALLBACK(&Entry::OnSelection), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(&Entry::OnFocus), this);
    gtk_fixed_put(GTK_FIXED(fixed), widget, 0, 0);
  }

  void Update(GtkWidget* fixed) {
    syncing = true;
    POINT origin{0, 0};
    MapWindowPoints(edit, top, &origin, 1);
    RECT client{};
    GetClientRect(edit, &client);
    rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    gtk_fixed_move(GTK_FIXED(fixed), widget, origin.x, origin.y);
    gtk_widget_set_size_request(widget, client.right, client.bottom);
    LONG style = GetWindowLongW(edit, GWL_STYLE);
    if (style & ES_PASSWORD) {
      gtk_entry_set_visibility(GTK_ENTRY(widget), FALSE);
      auto mark = static_cast<gunichar>(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
      gtk_entry_set_invisible_char(GTK_ENTRY(widget), mark != 0 ? mark : '*');
    } else {
      gtk_entry_set_visibility(GTK_ENTRY(widget), TRUE);
    }
    gtk_editable_set_editable(GTK_EDITABLE(widget), (style & ES_READONLY) == 0);
    gtk_widget_set_sensitive(widget, IsWindowEnabled(edit));
    std::string text = Utf8(TextOf(edit));
    if (text != gtk_entry_get_text(GTK_ENTRY(widget))) gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
    if (GetFocus() == edit && !gtk_widget_is_focus(widget)) gtk_widget_grab_focus(widget);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    gtk_editable_select_region(GTK_EDITABLE(widget), static_cast<gint>(start), static_cast<gint>(end));
    gtk_widget_set_visible(widget, TRUE);
    syncing = false;
  }
};

NativeEdits::~NativeEdits() {
  for (auto& [edit, entry] : entries_) delete entry;  // their widgets go with their windows
}

void NativeEdits::Sync(HWND top, GtkWidget* fixed) {
  for (auto& [edit, entry] : entries_)
    if (entry->top == top) entry->seen = false;
  std::vector<HWND> edits;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM list) -> BOOL {
        if (IsWindowVisible(child) && IsSingleLineEdit(child)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&edits));
  for (HWND edit : edits) {
    auto it = entries_.find(edit);
    if (it == entries_.end()) {
      auto* entry = new Entry;
      entry->edit = edit;
      entry->top = top;
      entry->Make(fixed);
      it = entries_.emplace(edit, entry).first;
    }
    it->second->seen = true;
    it->second->Update(fixed);
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second->top == top && !it->second->seen) {
      gtk_widget_destroy(it->second->widget);
      delete it->second;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void NativeEdits::Forget(HWND top) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second->top == top) {
      g_signal_handlers_disconnect_by_data(it->second->widget, it->second);
      delete it->second;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<RECT> NativeEdits::Covered(HWND top) const {
  std::vector<RECT> out;
  for (const auto& [edit, entry] : entries_)
    if (entry->top == top) out.push_back(entry->rect);
  return out;
}

GtkWidget* NativeEdits::EntryOf(HWND edit) const {
  auto it = entries_.find(edit);
  return it == entries_.end() ? nullptr : it->second->widget;
}

}  // namespace platform::ui::gtk
