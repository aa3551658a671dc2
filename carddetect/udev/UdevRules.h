// The udev rules for the cards of the card database: the user at the seat may
// open a card's ports (its ttys and control devices get the "uaccess" tag),
// other modem managers leave the card alone (ID_MM_DEVICE_IGNORE), and
// NetworkManager leaves its network interface to the connection manager
// (NM_UNMANAGED). USB cards are matched by vendor and product id, PCI cards by
// vendor and device id, PC cards ("PCMCIA\<prod_id1>-<prod_id2>-<card_id>")
// by the strings and card id of their CIS, on the function device that their
// ttys and network interfaces hang below (the strings in any case).
#pragma once

#include <string>
#include <vector>

#include "carddetect/CardDb.h"

namespace veskor {

// The rule file for the cards of every table (each card once, sorted by its
// ids), as installed in /etc/udev/rules.d/70-wanderhawk.rules.
std::string MakeUdevRules(const std::vector<std::vector<VkCardDbRecord>>& tables);

}  // namespace veskor
