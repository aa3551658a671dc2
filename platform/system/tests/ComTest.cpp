#include "platform/system/Com.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files/Files.h"

namespace {

TEST(Com, ApartmentModelsPerThread) {
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // fully uninitialised before
    CoUninitialize();
  }).join();
}

TEST(Com, CreateNeedsInitialisationAndKnowsOnlyTheShellLink) {
  std::thread([] {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
  }).join();
}

TEST(Com, ShellLinkSavesADesktopEntry) {
  std::string pattern = (std::filesystem::temp_directory_path() / "wh-com-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  std::filesystem::path dir = pattern;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    EXPECT_EQ(link->SetPath(u"/opt/wanderhawk/Wanderhawk Connect"), S_OK);
    EXPECT_EQ(link->SetArguments(u"/noshow"), S_OK);
    EXPECT_EQ(link->SetDescription(u""), S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    std::u16string path;
    for (char c : (dir / "Wanderhawk Connect.lnk").string()) path += static_cast<char16_t>(c);
    EXPECT_EQ(file->Save(path.c_str(), TRUE), S_OK);
    file->Release();
    link->Release();
    CoUninitialize();
  }).join();
  std::ifstream in(dir / "Wanderhawk Connect.desktop");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nName=Wanderhawk Connect\n"
            "Exec=\"/opt/wanderhawk/Wanderhawk Connect\" \"/noshow\"\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(std::filesystem::status(dir / "Wanderhawk Connect.desktop").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  std::filesystem::remove_all(dir);
}

// Saves a shell link to `target` with `arguments` at `link` on a thread of
// its own (COM is per thread); the result of Save.
HRESULT SaveLink(const std::u16string& link, const std::u16string& target, const std::u16string& arguments) {
  HRESULT saved = E_FAIL;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IShellLinkW* shellLink = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&shellLink)),
              S_OK);
    EXPECT_EQ(shellLink->SetPath(target.c_str()), S_OK);
    EXPECT_EQ(shellLink->SetArguments(arguments.c_str()), S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    saved = file->Save(link.c_str(), TRUE);
    file->Release();
    shellLink->Release();
    CoUninitialize();
  }).join();
  return saved;
}

// The desktop starts what the entry names: GLib reads the entry, finds the
// program and launches it as a session's autostart does. The program here
// writes the arguments it got, one a line, beside itself.
std::vector<std::string> LaunchAsTheDesktopDoes(const std::filesystem::path& entry) {
  GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entry.c_str());
  if (app == nullptr) {
    ADD_FAILURE() << "GLib refuses the entry " << entry;
    return {};
  }
  GPid pid = 0;
  GError* error = nullptr;
  gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      app, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid child, gpointer found) { *static_cast<GPid*>(found) = child; }, &pid, &error);
  g_object_unref(app);
  if (!launched) {
    ADD_FAILURE() << "GLib cannot launch it: " << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return {};
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(entry.parent_path() / "arguments");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program's own path comes in the form the layer hands out ('\'
// separators); a name with blanks, quotes, a dollar and a backquote, and an
// argument with a percent sign, must reach the program unchanged. (GLib
// looks the program up before it expands "%%", so a percent sign in the
// program's own name cannot be launched whatever the entry says.)
TEST(Com, TheDesktopStartsTheProgramTheShellLinkNames) {
  std::string pattern = (std::filesystem::temp_directory_path() / "wh-com-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  std::filesystem::path dir = pattern;
  const std::filesystem::path program = dir / "Wanderhawk \"Connect\" $HOME `id`";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/arguments\"\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  const std::u16string windowsForm = platform::files::WindowsPath(program.string());
  ASSERT_EQ(windowsForm.find(u'/'), std::u16string::npos);
  std::u16string link = platform::files::WindowsPath((dir / "autostart.lnk").string());
  ASSERT_EQ(SaveLink(link, windowsForm, u"/noshow 100%"), S_OK);
  EXPECT_EQ(LaunchAsTheDesktopDoes(dir / "autostart.desktop"),
            (std::vector<std::string>{program.string(), "/noshow", "100%"}));

  EXPECT_EQ(SaveLink(link, u"WanderhawkConnect", u""), E_INVALIDARG) << "a program the desktop cannot find";
  std::filesystem::remove_all(dir);
}

}  // namespace
