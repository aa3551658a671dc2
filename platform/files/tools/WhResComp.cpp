// wh_rescomp: packs a program's resource files into one resource image.
//
//   wh_rescomp -o OUT -d DIR SPEC...
//   SPEC  STRINGS:FILE          a string table (RT_STRING blocks)
//         SCRIPT:FILE           dialogs and menus (ResourceScript.h)
//         VERSION:FILE          the version resource (RT_VERSION 1)
//         TYPE:NAME:FILE        FILE's bytes as they are; TYPE a number, one of
//                               RCDATA BITMAP ICON MENU DIALOG, or a name;
//                               NAME a number or a name
// FILE is relative to DIR. Exit status 1 with a message naming the file on
// any fault; OUT is then left as it was.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/ResourceCompiler.h"
#include "platform/files/ResourceImage.h"
#include "platform/files/ResourceScript.h"
#include "platform/files/internal/Utf8.h"

using namespace platform::files;

namespace {

// Binary mode keeps a resource's bytes unchanged on their way into the image. An empty file
// succeeds with an empty out: the insertion then sets a fail bit on s only, which is not tested.
// False means the file could not be opened.
bool ReadAll(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Turns one SPEC field into a numeric or a named key. The words in kTypes count only when isType
// is set, and only in upper case: ICON as a name stays a name, and "icon" as a type becomes a
// named type.
bool Key(const std::string& text, bool isType, ResourceKey& out) {
  static const std::map<std::string, WORD> kTypes = {
      {"RCDATA", 10}, {"BITMAP", 2}, {"ICON", 3}, {"MENU", 4}, {"DIALOG", 5}};
  if (text.empty()) return false;
  if (isType) {
    auto it = kTypes.find(text);
    if (it != kTypes.end()) {
      out = it->second;
      return true;
    }
  }
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    // More than six digits could overflow stoul, which throws, so such text is replaced by a
    // number that the range check refuses. Thus 1 and 65535 pass, while 0, 65536 and 99999999999
    // do not.
    unsigned long v = std::stoul(text.size() > 6 ? "70000" : text);
    if (v == 0 || v > 0xFFFF) return false;
    out = static_cast<WORD>(v);
    return true;
  }
  // Text that is not all digits becomes a name; it must be valid UTF-8 and goes through
  // NormalizeKey before it is stored.
  auto wide = platform::detail::FromUtf8(text);
  if (!wide) return false;
  out = NormalizeKey(*wide);
  return true;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "wh_rescomp: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, dir = ".";
  std::vector<std::string> specs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given as the last argument has no value and falls through to the specs, where a
    // lone "-o" is refused for its missing colon or by the usage check.
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "-d" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      specs.push_back(a);
    }
  }
  if (out.empty()) return Fail("usage: wh_rescomp -o OUT -d DIR SPEC...");
  std::vector<ResourceInput> inputs;
  for (const auto& spec : specs) {
    std::size_t first = spec.find(':');
    if (first == std::string::npos) return Fail(spec + ": not TYPE:NAME:FILE, STRINGS:FILE or VERSION:FILE");
    std::string kind = spec.substr(0, first);
    std::string text;
    std::string error;
    if (kind == "SCRIPT") {
      // Only the first colon splits a SCRIPT, STRINGS or VERSION spec, so the file part may hold
      // colons of its own.
      std::string file = dir + "/" + spec.substr(first + 1);
      if (!ReadAll(file, text)) return Fail(file + ": cannot read");
      auto resources = CompileResourceScript(text, error);
      if (!resources) return Fail(file + ": " + error);
      for (auto& r : *resources) inputs.push_back(std::move(r));
      continue;
    }
    if (kind == "STRINGS" || kind == "VERSION") {
      std::string file = dir + "/" + spec.substr(first + 1);
      if (!ReadAll(file, text)) return Fail(file + ": cannot read");
      if (kind == "STRINGS") {
        auto blocks = CompileStringTable(text, error);
        if (!blocks) return Fail(file + ": " + error);
        for (auto& b : *blocks) {
          // Compares with everything collected so far, including blocks of earlier specs, so a
          // block split over two string tables is reported by its number and its file instead of
          // being added twice.
          for (const auto& have : inputs) {
            if (have.type == b.type && have.name == b.name) {
              return Fail(file + ": string block " + std::to_string(std::get<WORD>(b.name)) +
                          " also in another string table");
            }
          }
          inputs.push_back(std::move(b));
        }
      } else {
        auto version = CompileVersionInfo(text, error);
        if (!version) return Fail(file + ": " + error);
        inputs.push_back(ResourceInput{WORD{16}, WORD{1}, std::move(*version)});
      }
      continue;
    }
    // For RCDATA:101:a.bin the fields are RCDATA, 101 and a.bin. Colons after the second belong to
    // the file name.
    std::size_t second = spec.find(':', first + 1);
    if (second == std::string::npos) return Fail(spec + ": not TYPE:NAME:FILE");
    ResourceInput in;
    if (!Key(kind, true, in.type) || !Key(spec.substr(first + 1, second - first - 1), false, in.name)) {
      return Fail(spec + ": bad type or name");
    }
    std::string file = dir + "/" + spec.substr(second + 1);
    if (!ReadAll(file, text)) return Fail(file + ": cannot read");
    in.data.assign(text.begin(), text.end());
    inputs.push_back(std::move(in));
  }
  std::string error;
  auto image = BuildResourceImage(inputs, error);
  // A fault at this stage concerns the resources taken together, so the message carries the
  // output's name rather than an input's.
  if (!image) return Fail(out + ": " + error);
  // The image goes to a file beside OUT and is renamed over it only after the write succeeded. The
  // inner scope closes the stream before the rename, so buffered bytes are handed over first.
  std::string temp = out + ".tmp";
  {
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
    if (!o) return Fail(temp + ": cannot write");
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) return Fail(out + ": cannot rename");
  return 0;
}
