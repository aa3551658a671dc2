/*
 * Lays a native GTK widget over each visible edit control of a window and keeps the two in step,
 * with the control deciding what the text is. Sync finds the controls, makes an Entry for a new
 * one, lets Entry::Update copy the control's text, selection and colours into the widget, and
 * drops entries whose control is gone or hidden. In the other direction the signal handlers stop
 * GTK's own change and post messages to the control, so the widget shows typed text only after a
 * later Sync. The syncing flag tells the two directions apart.
 */
#include "platform/ui/backend/gtk/GtkEdits.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ui/backend/gtk/internal/GtkSupport.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/controls/Edit.h"
#include "platform/windows/Clipboard.h"
#include "platform/windows/Dialogs.h"

namespace platform::ui::gtk {

namespace {

using detail::Utf16;
using detail::Utf8;

// No transitions: the theme's fade between an edit's states would show the
// colours the drawing layer gives the edit only after it, and a picture of
// the screen meanwhile something in between.
constexpr char kEntryCss[] =
    "entry, textview, textview text { font-family: \"DejaVu Sans\"; font-size: 8pt; padding: 0 2px; margin: 0; "
    "min-height: 0; border: none; border-radius: 0; box-shadow: none; background: white; color: black; "
    "transition: none; }";

// One provider, parsed on the first call, is shared by the entries and kept until the process
// ends. Its white and black are only a base that UpdateColours overrides.
GtkCssProvider* EntryStyle() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kEntryCss, -1, nullptr);
    return p;
  }();
  return provider;
}

// The buffer has one unit more than the reported length, for the terminating zero, and is then cut
// to the count really copied: "abc" gives length 3, a buffer of 4 and a result of 3. An empty text
// or a failed call gives an empty string.
std::u16string TextOf(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
  int n = GetWindowTextW(hwnd, reinterpret_cast<LPWSTR>(text.data()), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return text;
}

bool IsEdit(HWND hwnd) { return (SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0; }
// Asked only when the widget is made, so the kind of widget stays as it is for the life of the
// entry.
bool IsMultiLine(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE) != 0; }

// Paste, copy and cut are the control's: the clipboard it uses is the
// desktop's (GtkClipboard.h), so what it refuses (a password edit's copy)
// never leaves it.
void PasteFromDesktop(HWND edit) { PostMessageW(edit, WM_PASTE, 0, 0); }
void CopyToDesktop(HWND edit, UINT message) { PostMessageW(edit, message, 0, 0); }

}  // namespace

// One edit control and the widget over it. The signal handlers carry a pointer to this record, so
// Sync destroys the widget, and Forget calls Disconnect, before deleting it.
struct NativeEdits::Entry {
  HWND edit = nullptr;
  HWND top = nullptr;
  GtkWidget* widget = nullptr;    // what is put on the window: the entry, or the text view's scroller
  GtkWidget* text = nullptr;      // the GtkEntry or GtkTextView that takes the keys
  GtkTextBuffer* buffer = nullptr;  // a text view's
  // True while Update writes to the widget. The handlers then return early, so the change reaches
  // GTK and is not posted back to the control.
  bool syncing = false;
  RECT rect{};  // in top's client coordinates
  // Sync's mark: cleared before the controls are listed, set for those found. What is still unset
  // afterwards is removed.
  bool seen = false;
  GtkCssProvider* colours = nullptr;  // the model's background and text colours
  // The last style text loaded into `colours`, kept to notice when nothing has changed.
  std::string coloursCss;

  // Handles presses and releases alike and always returns TRUE, so GTK's own key handling never
  // edits the widget. The control may have been destroyed before the next Sync takes the widget
  // away, hence the IsWindow test.
  static gboolean OnKey(GtkWidget* /*widget*/, GdkEventKey* event, Entry* e) {
    if (!IsWindow(e->edit)) return TRUE;
    if (event->type == GDK_KEY_PRESS && (event->state & GDK_CONTROL_MASK)) {
      // Lower-cased first, so the shortcuts also work with Caps Lock or Shift. Other Control
      // combinations fall through to PostKey, which sends the key but no character.
      switch (gdk_keyval_to_lower(event->keyval)) {
        case GDK_KEY_v: PasteFromDesktop(e->edit); return TRUE;
        case GDK_KEY_c: CopyToDesktop(e->edit, WM_COPY); return TRUE;
        case GDK_KEY_x: CopyToDesktop(e->edit, WM_CUT); return TRUE;
        case GDK_KEY_a: PostMessageW(e->edit, WM_CHAR, 1, 1); return TRUE;  // as Windows turns Control+A
        default: break;
      }
    }
    // The focus may have moved on (Tab) before GTK's has: keys go where the model's focus is.
    HWND focus = GetFocus();
    detail::PostKey(focus != nullptr && GetAncestor(focus, GA_ROOT) == e->top ? focus : e->edit, event);
    return TRUE;
  }
  // GTK gives the length in bytes, or a negative one for zero-terminated text. Each UTF-16 unit
  // becomes one WM_CHAR with a repeat count of 1: "a\nb" is posted as a, carriage return, b, and a
  // character outside the basic plane as its two surrogates.
  void Insert(const gchar* chars, gint length) {
    for (char16_t c : Utf16(std::string(chars, static_cast<std::size_t>(length < 0 ? std::strlen(chars) : length)).c_str()))
      PostMessageW(edit, WM_CHAR, c == u'\n' ? u'\r' : c, 1);
  }
  // Selects the range, then clears the selection; posted messages keep their order, so the control
  // sees them in this sequence. A negative end means up to the end of the text, which EM_SETSEL
  // also writes as -1.
  void Delete(gint start, gint end) {
    PostMessageW(edit, EM_SETSEL, static_cast<WPARAM>(start), end < 0 ? -1 : end);
    PostMessageW(edit, WM_CLEAR, 0, 0);
  }
  static void OnInsert(GtkEditable* editable, gchar* text, gint length, gint* /*position*/, Entry* e) {
    if (e->syncing) return;
    // This handler runs before GTK's default one, which does the insertion. Stopping the emission
    // here leaves the widget's text untouched until Update writes the control's version.
    g_signal_stop_emission_by_name(editable, "insert-text");
    e->Insert(text, length);
  }
  static void OnDelete(GtkEditable* editable, gint start, gint end, Entry* e) {
    if (e->syncing) return;
    g_signal_stop_emission_by_name(editable, "delete-text");
    e->Delete(start, end);
  }
  static void OnBufferInsert(GtkTextBuffer* buffer, GtkTextIter* /*at*/, gchar* text, gint length, Entry* e) {
    if (e->syncing) return;
    g_signal_stop_emission_by_name(buffer, "insert-text");
    e->Insert(text, length);
  }
  static void OnBufferDelete(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, Entry* e) {
    if (e->syncing) return;
    g_signal_stop_emission_by_name(buffer, "delete-range");
    // Offsets count characters from the start of the buffer, the same form the entry's delete
    // signal uses, so both kinds share Delete.
    e->Delete(gtk_text_iter_get_offset(start), gtk_text_iter_get_offset(end));
  }
  static void OnPaste(GtkWidget* widget, Entry* e) {
    g_signal_stop_emission_by_name(widget, "paste-clipboard");
    PasteFromDesktop(e->edit);
  }
  static void OnCopy(GtkWidget* widget, Entry* e) {
    g_signal_stop_emission_by_name(widget, "copy-clipboard");
    CopyToDesktop(e->edit, WM_COPY);
  }
  static void OnCut(GtkWidget* widget, Entry* e) {
    g_signal_stop_emission_by_name(widget, "cut-clipboard");
    CopyToDesktop(e->edit, WM_CUT);
  }
  // The native selection: [start, end) with the cursor at `end`.
  void NativeSelection(gint& start, gint& end) const {
    // A text view keeps two marks: the bound stays where the selection began and the insert mark
    // is the caret. Dragging back from 7 to 3 therefore gives start 7 and end 3.
    if (buffer != nullptr) {
      GtkTextIter insert, bound;
      gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
      gtk_text_buffer_get_iter_at_mark(buffer, &bound, gtk_text_buffer_get_selection_bound(buffer));
      start = gtk_text_iter_get_offset(&bound);
      end = gtk_text_iter_get_offset(&insert);
      return;
    }
    // An entry without a selection reports false; both ends are then the cursor position, which
    // EM_SETSEL takes as a bare caret.
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(text), &start, &end))
      start = end = gtk_editable_get_position(GTK_EDITABLE(text));
  }
  // Serves the entry's cursor and selection notifications, and through OnMarkSet the text view's.
  // The message is posted, so the control's selection moves after the GTK signal has returned.
  static void OnSelection(GObject* /*object*/, GParamSpec* /*spec*/, Entry* e) {
    if (e->syncing || !IsWindow(e->edit)) return;
    gint start = 0, end = 0;
    e->NativeSelection(start, end);
    PostMessageW(e->edit, EM_SETSEL, static_cast<WPARAM>(start), end);
  }
  static void OnMarkSet(GtkTextBuffer* /*buffer*/, GtkTextIter* /*at*/, GtkTextMark* mark, Entry* e) {
    // The signal fires for any mark of the buffer; just the two that make up the selection matter
    // here.
    if (mark == gtk_text_buffer_get_insert(e->buffer) || mark == gtk_text_buffer_get_selection_bound(e->buffer))
      OnSelection(nullptr, nullptr, e);
  }
  // A click on the widget moves the model's focus along. Update's own grab of the focus comes here
  // with syncing set and is not echoed. FALSE lets GTK go on with its focus handling.
  static gboolean OnFocus(GtkWidget* /*widget*/, GdkEvent* /*event*/, Entry* e) {
    if (!e->syncing && IsWindow(e->edit) && GetFocus() != e->edit) SetFocus(e->edit);
    return FALSE;
  }

  // Builds the widget once and connects its signals. `buffer` stays null for a single-line edit,
  // and the other methods tell the two kinds apart by that. The widget starts at 0,0 and is placed
  // and shown by Update.
  void Make(GtkWidget* fixed) {
    if (IsMultiLine(edit)) {
      text = gtk_text_view_new();
      buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
      widget = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_container_add(GTK_CONTAINER(widget), text);
      g_signal_connect(buffer, "insert-text", G_CALLBACK(&Entry::OnBufferInsert), this);
      g_signal_connect(buffer, "delete-range", G_CALLBACK(&Entry::OnBufferDelete), this);
      g_signal_connect(buffer, "mark-set", G_CALLBACK(&Entry::OnMarkSet), this);
    } else {
      text = widget = gtk_entry_new();
      gtk_entry_set_has_frame(GTK_ENTRY(text), FALSE);
      // An entry asks for a fairly wide minimum by default, which would make it larger than a
      // narrow edit; with one character the size request in Update decides.
      gtk_entry_set_width_chars(GTK_ENTRY(text), 1);
      g_signal_connect(text, "insert-text", G_CALLBACK(&Entry::OnInsert), this);
      g_signal_connect(text, "delete-text", G_CALLBACK(&Entry::OnDelete), this);
      g_signal_connect(text, "notify::cursor-position", G_CALLBACK(&Entry::OnSelection), this);
      g_signal_connect(text, "notify::selection-bound", G_CALLBACK(&Entry::OnSelection), this);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(text), GTK_STYLE_PROVIDER(EntryStyle()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(text, "key-press-event", G_CALLBACK(&Entry::OnKey), this);
    g_signal_connect(text, "key-release-event", G_CALLBACK(&Entry::OnKey), this);
    g_signal_connect(text, "paste-clipboard", G_CALLBACK(&Entry::OnPaste), this);
    g_signal_connect(text, "copy-clipboard", G_CALLBACK(&Entry::OnCopy), this);
    g_signal_connect(text, "cut-clipboard", G_CALLBACK(&Entry::OnCut), this);
    g_signal_connect(text, "focus-in-event", G_CALLBACK(&Entry::OnFocus), this);
    gtk_fixed_put(GTK_FIXED(fixed), widget, 0, 0);
  }

  // Disconnects what this record handles (its widgets go with their window).
  void Disconnect() {
    // The buffer is an object of its own with its own handlers, so it needs a second call.
    g_signal_handlers_disconnect_by_data(text, this);
    if (buffer != nullptr) g_signal_handlers_disconnect_by_data(buffer, this);
  }
  ~Entry() {
    if (colours != nullptr) g_object_unref(colours);
  }

  // The widget in the colours the drawing layer gives the edit: the
  // background it painted (the brush the parent answered WM_CTLCOLOREDIT or,
  // read-only or disabled, WM_CTLCOLORSTATIC with), grey text when disabled.
  void UpdateColours() {
    // Used when the sampled point lies outside the window's pixels.
    COLORREF back = GetSysColor(COLOR_WINDOW);
    RECT window{};
    GetWindowRect(top, &window);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    // The pixels cover the whole window, frame included, while `rect` is relative to the client
    // area. With the client area 4 right of and 23 below the window's corner and the edit at
    // 10,30, the sampled pixel is 14,53. Update must have set `rect` before this.
    int x = static_cast<int>(origin.x - window.left + rect.left);
    int y = static_cast<int>(origin.y - window.top + rect.top);
    platform::gdi::UseWindowPixels(top, [&](const unsigned char* pixels, int width, int height, int stride) {
      if (x < 0 || y < 0 || x >= width || y >= height) return;
      const unsigned char* p = pixels + y * stride + x * 4;  // B G R A
      back = RGB(p[2], p[1], p[0]);
    });
    COLORREF fore = GetSysColor(IsWindowEnabled(edit) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    char css[256];
    std::snprintf(css, sizeof css,
                  "entry, textview, textview text { background: #%02x%02x%02x; color: #%02x%02x%02x; }",
                  GetRValue(back), GetGValue(back), GetBValue(back), GetRValue(fore), GetGValue(fore), GetBValue(fore));
    // Loading a style sheet makes GTK restyle the widget, so an unchanged one is skipped.
    if (css == coloursCss) return;
    coloursCss = css;
    if (colours == nullptr) {
      colours = gtk_css_provider_new();
      // One step above the shared style, so these colours win over its white and black. The style
      // context takes its own reference; the one from gtk_css_provider_new is released in the
      // destructor.
      gtk_style_context_add_provider(gtk_widget_get_style_context(text), GTK_STYLE_PROVIDER(colours),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    gtk_css_provider_load_from_data(colours, css, -1, nullptr);
  }

  void UpdateTextView(LONG style, const std::string& shown, DWORD start, DWORD end) {
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text),
                                (style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? GTK_WRAP_NONE : GTK_WRAP_WORD_CHAR);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget),
                                   (style & WS_HSCROLL) ? GTK_POLICY_ALWAYS : GTK_POLICY_AUTOMATIC,
                                   (style & WS_VSCROLL) ? GTK_POLICY_ALWAYS : GTK_POLICY_AUTOMATIC);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), (style & ES_READONLY) == 0);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), TRUE);
    GtkTextIter first, last;
    gtk_text_buffer_get_bounds(buffer, &first, &last);
    gchar* now = gtk_text_buffer_get_text(buffer, &first, &last, TRUE);
    // The text is replaced only when it differs, since setting it throws away the caret and
    // selection even for equal text.
    bool changed = shown != now;
    g_free(now);
    if (changed) gtk_text_buffer_set_text(buffer, shown.c_str(), -1);
    GtkTextIter anchor, caret;
    // Fetched after the text is set, because a change to the buffer invalidates older iterators.
    // An offset past the end lands at the end.
    gtk_text_buffer_get_iter_at_offset(buffer, &anchor, static_cast<gint>(start));
    gtk_text_buffer_get_iter_at_offset(buffer, &caret, static_cast<gint>(end));
    // The caret goes to the control's selection end and the anchor to its start, the same order
    // NativeSelection reads back.
    gtk_text_buffer_select_range(buffer, &caret, &anchor);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(text), gtk_text_buffer_get_insert(buffer));
  }

  // Copies the control's state into the widget: place, style, text, selection, colours, focus.
  // Nothing may leave before the last line, or syncing would stay set and the widget's input would
  // be ignored.
  void Update(GtkWidget* fixed) {
    syncing = true;
    POINT origin{0, 0};
    MapWindowPoints(edit, top, &origin, 1);
    RECT client{};
    GetClientRect(edit, &client);
    // With the edit's origin at 12,40 and a client area of 100 by 16 this is 12,40,112,56.
    // UpdateColours and Covered both rely on it.
    rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    gtk_fixed_move(GTK_FIXED(fixed), widget, origin.x, origin.y);
    gtk_widget_set_size_request(widget, client.right, client.bottom);
    LONG style = GetWindowLongW(edit, GWL_STYLE);
    gtk_widget_set_sensitive(widget, IsWindowEnabled(edit));
    std::string shown = Utf8(TextOf(edit));
    DWORD start = 0, end = 0;
    // Sent rather than posted, as the control writes its answer into these two locals.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (buffer != nullptr) {
      UpdateTextView(style, shown, start, end);
    } else {
      if (style & ES_PASSWORD) {
        gtk_entry_set_visibility(GTK_ENTRY(text), FALSE);
        auto mark = static_cast<gunichar>(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
        // An edit that reports no password character is still masked, with an asterisk.
        gtk_entry_set_invisible_char(GTK_ENTRY(text), mark != 0 ? mark : '*');
      } else {
        gtk_entry_set_visibility(GTK_ENTRY(text), TRUE);
      }
      gtk_editable_set_editable(GTK_EDITABLE(text), (style & ES_READONLY) == 0);
      // Text before selection: setting the text resets the cursor, and the region needs the new
      // text to refer to.
      if (shown != gtk_entry_get_text(GTK_ENTRY(text))) gtk_entry_set_text(GTK_ENTRY(text), shown.c_str());
      gtk_editable_select_region(GTK_EDITABLE(text), static_cast<gint>(start), static_cast<gint>(end));
    }
    UpdateColours();
    if (GetFocus() == edit && !gtk_widget_is_focus(text)) gtk_widget_grab_focus(text);
    gtk_widget_show_all(widget);
    syncing = false;
  }
};

NativeEdits::~NativeEdits() {
  for (auto& [edit, entry] : entries_) delete entry;  // their widgets go with their windows
}

// Works by mark and sweep over the entries of this window; those of other windows are left alone.
// An edit that is hidden loses its widget and gets a new one when it is visible again at a later
// call.
void NativeEdits::Sync(HWND top, GtkWidget* fixed) {
  for (auto& [edit, entry] : entries_)
    if (entry->top == top) entry->seen = false;
  std::vector<HWND> edits;
  // Reaches nested children too, so edits inside child windows are found. MapWindowPoints in
  // Update brings them into top's coordinates.
  EnumChildWindows(
      top,
      [](HWND child, LPARAM list) -> BOOL {
        if (IsWindowVisible(child) && IsEdit(child)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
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

// The widgets still exist here and go later with their GtkWindow. Disconnecting first keeps their
// remaining signals from reaching a deleted record.
void NativeEdits::Forget(HWND top) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second->top == top) {
      it->second->Disconnect();
      delete it->second;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// The rectangles are those of the last Sync; an edit moved since then is reported at its old
// place.
std::vector<RECT> NativeEdits::Covered(HWND top) const {
  std::vector<RECT> out;
  for (const auto& [edit, entry] : entries_)
    if (entry->top == top) out.push_back(entry->rect);
  return out;
}

// For a multi-line edit this is the text view itself, not the scroller around it.
GtkWidget* NativeEdits::EntryOf(HWND edit) const {
  auto it = entries_.find(edit);
  return it == entries_.end() ? nullptr : it->second->text;
}

}  // namespace platform::ui::gtk
