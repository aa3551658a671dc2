#include "platform/system/Com.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

}  // namespace
