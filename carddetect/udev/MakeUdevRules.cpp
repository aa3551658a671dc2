// carddetect_udev_rules DATABASE...: prints the udev rules for the cards of
// the card database files (dist/udev/70-wanderhawk.rules is its output for
// the connection manager's and the updater's databases).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carddetect/CardDb.h"
#include "carddetect/udev/UdevRules.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: carddetect_udev_rules DATABASE...\n");
    return 2;
  }
  std::vector<std::vector<veskor::VkCardDbRecord>> tables;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "carddetect_udev_rules: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tables.emplace_back();
    if (veskor::ReadCardDb(text.data(), text.size(), 5, tables.back()) != 0) {
      std::fprintf(stderr, "carddetect_udev_rules: %s does not read as a card database\n", argv[i]);
      return 1;
    }
  }
  const std::string rules = veskor::MakeUdevRules(tables);
  std::fwrite(rules.data(), 1, rules.size(), stdout);
  return 0;
}
