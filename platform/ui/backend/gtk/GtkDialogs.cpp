// Message boxes, file choosers and popup menus on screen.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/backend/gtk/internal/GtkSupport.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Menus.h"
#include "platform/windows/Windows.h"

namespace platform::ui::gtk::detail {

namespace {

// MessageBoxW's button ids and icon bits (the type's bits 4 to 7).
constexpr int kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7, kTryAgain = 10,
              kContinue = 11;
constexpr UINT kIconMask = 0xF0, kIconHand = 0x10, kIconQuestion = 0x20, kIconExclamation = 0x30,
               kIconAsterisk = 0x40;
// OPENFILENAME's flag that asks before a save replaces a file.
constexpr DWORD kOverwritePrompt = 0x00000002;

const char* ButtonLabel(int id) {
  switch (id) {
    case kOk: return "_OK";
    case kCancel: return "_Cancel";
    case kAbort: return "_Abort";
    case kRetry: return "_Retry";
    case kIgnore: return "_Ignore";
    case kYes: return "_Yes";
    case kNo: return "_No";
    case kTryAgain: return "_Try Again";
    case kContinue: return "_Continue";
    default: return "?";
  }
}

GtkMessageType MessageType(UINT type) {
  switch (type & kIconMask) {
    case kIconHand: return GTK_MESSAGE_ERROR;
    case kIconQuestion: return GTK_MESSAGE_QUESTION;
    case kIconExclamation: return GTK_MESSAGE_WARNING;
    case kIconAsterisk: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

// The box's standard icon, drawn as the drawing layer draws it (the same
// picture headless and on screen, whatever the desktop's icon theme); null
// for a box without one.
GtkWidget* BoxImage(UINT type) {
  LPCWSTR name = nullptr;
  switch (type & kIconMask) {
    case kIconHand: name = IDI_HAND; break;
    case kIconQuestion: name = IDI_QUESTION; break;
    case kIconExclamation: name = IDI_EXCLAMATION; break;
    case kIconAsterisk: name = IDI_ASTERISK; break;
    default: return nullptr;
  }
  GdkPixbuf* pixbuf = IconPixbuf(LoadIconW(nullptr, name));
  if (pixbuf == nullptr) return nullptr;
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

struct BoxState {
  std::vector<int> buttons;
  int answer = 0;
  bool done = false;
};

void OnBoxResponse(GtkDialog* /*dialog*/, gint response, BoxState* state) {
  if (response > 0) {
    state->answer = response;
    state->done = true;
    return;
  }
  // The close box or Escape: as Windows, only a box with Cancel (which it
  // means) or with OK alone may be closed.
  const auto& b = state->buttons;
  if (std::find(b.begin(), b.end(), kCancel) != b.end()) {
    state->answer = kCancel;
    state->done = true;
  } else if (b.size() == 1 && b[0] == kOk) {
    state->answer = kOk;
    state->done = true;
  }
}

// The box went with its parent (GTK_DIALOG_DESTROY_WITH_PARENT): it ends
// unanswered.
void OnBoxDestroyed(GtkWidget* /*dialog*/, BoxState* state) { state->done = true; }

gboolean KeepOpen(GtkWidget* /*dialog*/, GdkEvent* /*event*/, gpointer /*data*/) {
  return TRUE;  // the response handler decides; the dialog goes when the box ends
}

// "&Save\tCtrl+S" as GTK writes a mnemonic: "_Save" (the accelerator text goes).
std::string MnemonicText(const std::u16string& text) {
  std::u16string shown = text.substr(0, text.find(u'\t'));
  std::u16string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    char16_t c = shown[i];
    if (c == u'&' && i + 1 < shown.size() && shown[i + 1] == u'&') {
      out += u'&';
      ++i;
    } else if (c == u'&') {
      out += u'_';
    } else if (c == u'_') {
      out += u"__";
    } else {
      out += c;
    }
  }
  return Utf8(out);
}

struct MenuRun {
  UINT chosen = 0;
  bool closed = false;
  guint closing = 0;  // the idle source that ends the run
};

void OnItemActivate(GtkMenuItem* item, MenuRun* run) {
  run->chosen = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "wh-command"));
}

gboolean MarkClosed(gpointer data) {
  auto* run = static_cast<MenuRun*>(data);
  run->closed = true;
  run->closing = 0;
  return G_SOURCE_REMOVE;
}

void OnMenuDeactivate(GtkMenuShell* /*menu*/, MenuRun* run) {
  // GTK deactivates the menu before it activates the chosen item: the run
  // ends once the item has had its turn.
  if (run->closing == 0) run->closing = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &MarkClosed, run, nullptr);
}

GtkWidget* BuildMenu(HMENU menu, MenuRun* run) {
  GtkWidget* shell = gtk_menu_new();
  int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    WCHAR text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) continue;
    GtkWidget* item;
    if (info.fType & MFT_SEPARATOR) {
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
      continue;
    }
    std::string label = MnemonicText(std::u16string(text));
    if (info.fState & MFS_CHECKED) {
      item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), (info.fType & MFT_RADIOCHECK) != 0);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);  // before the activate handler
    } else {
      item = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    if (info.fState & MFS_DEFAULT) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
      gchar* escaped = g_markup_escape_text(label.c_str(), -1);
      std::string markup = std::string("<b>") + escaped + "</b>";
      g_free(escaped);
      if (GTK_IS_LABEL(child)) gtk_label_set_markup_with_mnemonic(GTK_LABEL(child), markup.c_str());
    }
    if (info.fState & MFS_GRAYED) gtk_widget_set_sensitive(item, FALSE);
    if (info.hSubMenu != nullptr) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), BuildMenu(info.hSubMenu, run));
    } else {
      g_object_set_data(G_OBJECT(item), "wh-command", GUINT_TO_POINTER(info.wID));
      g_signal_connect(item, "activate", G_CALLBACK(&OnItemActivate), run);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
  return shell;
}

struct ChooserState {
  bool accepted = false;
  bool done = false;
};

void OnChooserResponse(GtkDialog* /*dialog*/, gint response, ChooserState* state) {
  state->accepted = response == GTK_RESPONSE_ACCEPT;
  state->done = true;
}

// "Text files (*.txt)|*.txt|All files (*.*)|*.*||" as GTK filters.
void AddFilters(GtkFileChooser* chooser, const std::u16string& filter) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = filter.find(u'|', start);
    parts.push_back(filter.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, Utf8(parts[i]).c_str());
    std::u16string patterns = parts[i + 1];
    std::size_t from = 0;
    for (;;) {
      std::size_t semicolon = patterns.find(u';', from);
      std::u16string pattern = patterns.substr(from, semicolon == std::u16string::npos ? semicolon : semicolon - from);
      // "*.*" means every file, also those without a dot.
      if (!pattern.empty()) gtk_file_filter_add_pattern(f, pattern == u"*.*" ? "*" : Utf8(pattern).c_str());
      if (semicolon == std::u16string::npos) break;
      from = semicolon + 1;
    }
    gtk_file_chooser_add_filter(chooser, f);
  }
}

}  // namespace

int RunMessageBox(const MessageBoxRequest& request, GtkWindow* parent, const Serve& serve) {
  BoxState state;
  state.buttons = MessageBoxButtons(request.type);
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             MessageType(request.type), GTK_BUTTONS_NONE, "%s",
                                             Utf8(request.text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Utf8(request.caption).c_str());
  if (GtkWidget* image = BoxImage(request.type)) {
    // GTK 3 keeps the message dialog's image only as a deprecated call; it
    // still places the image beside the text, where Windows puts the icon.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  for (int id : state.buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(id), id);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), MessageBoxDefaultButton(request.type));
  // Our own reference: the box may be destroyed with its parent while it
  // runs, and is destroyed here once it ends; the object outlives both.
  g_object_ref(dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(&OnBoxResponse), &state);
  g_signal_connect(dialog, "delete-event", G_CALLBACK(&KeepOpen), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(&OnBoxDestroyed), &state);
  gtk_widget_show_all(dialog);
  bool served = serve([&] { return state.done; });
  g_signal_handlers_disconnect_by_data(dialog, &state);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  // The window the box concerned has the keyboard again, as a desktop gives
  // it back (without a window manager nothing else would).
  if (parent != nullptr && gtk_widget_get_visible(GTK_WIDGET(parent))) gtk_window_present(parent);
  if (!served || state.answer == 0) return MessageBoxEndAnswer(request.type);
  return state.answer;
}

bool RunFileChooser(const FileDialogRequest& request, GtkWindow* parent, const Serve& serve, std::u16string& path) {
  ChooserState state;
  std::string title = !request.title.empty() ? Utf8(request.title) : request.save ? "Save As" : "Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, (request.flags & kOverwritePrompt) != 0);
  AddFilters(chooser, request.filter);
  if (!request.initialName.empty()) {
    std::string name = Utf8(request.initialName);
    if (name.find('/') != std::string::npos) {
      gtk_file_chooser_set_filename(chooser, name.c_str());
    } else if (request.save) {
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(&OnChooserResponse), &state);
  g_signal_connect(dialog, "delete-event", G_CALLBACK(&KeepOpen), nullptr);
  gtk_widget_show_all(dialog);
  bool served = serve([&] { return state.done; });
  bool chosen = false;
  if (served && state.accepted) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      gchar* utf8 = g_filename_to_utf8(file, -1, nullptr, nullptr, nullptr);
      if (utf8 != nullptr) {
        path = Utf16(utf8);
        chosen = !path.empty();
        g_free(utf8);
      }
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

UINT RunPopupMenu(HMENU menu, POINT at, const Serve& serve) {
  if (!IsMenu(menu)) return 0;
  MenuRun run;
  GtkWidget* shell = BuildMenu(menu, &run);
  g_signal_connect(shell, "deactivate", G_CALLBACK(&OnMenuDeactivate), &run);
  gtk_widget_show_all(shell);
  GdkRectangle rect{static_cast<int>(at.x), static_cast<int>(at.y), 1, 1};
  // A menu opened from a tray click or a keyboard command has no GDK event
  // behind it: it gets a button press of the pointer as its trigger, so it
  // can take the pointer and close on a click elsewhere.
  GdkEvent* trigger = gtk_get_current_event();
  if (trigger == nullptr) {
    trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 3;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  }
  gtk_menu_popup_at_rect(GTK_MENU(shell), gdk_get_default_root_window(), &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  if (!gtk_widget_get_visible(shell)) {
    std::fprintf(stderr, "gtk: the popup menu cannot be shown\n");
    gtk_widget_destroy(shell);
    return 0;
  }
  bool served = serve([&] { return run.closed; });
  g_signal_handlers_disconnect_by_data(shell, &run);
  if (run.closing != 0) g_source_remove(run.closing);
  gtk_widget_destroy(shell);
  return served ? run.chosen : 0;
}

}  // namespace platform::ui::gtk::detail
