// The Configuration Manager over the live device tree.
#include "platform/devices/CfgMgr.h"

#include <cstring>

#include "platform/devices/internal/Tree.h"

namespace d = platform::devices::detail;

namespace {

// Answers questions about device nodes from a snapshot of the tree. A call that reaches the tree
// takes one with d::Current() and keeps it in a local for as long as it uses the Node pointers
// found there. Pointers and flags are checked first, and results are copied out, so no caller ever
// holds a Node. Parent, child and sibling lookups share Related, which chooses the link to follow
// by this enum.
enum class Relation { kParent, kChild, kSibling };

CONFIGRET Related(PDEVINST out, DEVINST node, ULONG flags, Relation relation) {
  if (out == nullptr) return CR_INVALID_POINTER;
  *out = 0;
  // The output is already 0 here, so every failure from this point on leaves 0 behind, not a stale
  // node number.
  if (flags != 0) return CR_INVALID_FLAG;
  d::SnapshotPtr tree = d::Current();
  const d::Node* n = tree->Get(node);
  if (n == nullptr) return CR_NO_SUCH_DEVINST;
  switch (relation) {
    case Relation::kParent:
      if (n->parent == 0) return CR_NO_SUCH_DEVNODE;
      *out = n->parent;
      return CR_SUCCESS;
    case Relation::kChild:
      if (n->children.empty()) return CR_NO_SUCH_DEVNODE;
      *out = n->children.front();
      return CR_SUCCESS;
    case Relation::kSibling: {
      const d::Node* parent = tree->Get(n->parent);
      if (parent == nullptr) return CR_NO_SUCH_DEVNODE;
      // Siblings are found through the parent's child list. Writing i + 1 < size() avoids the
      // unsigned wrap that size() - 1 has on an empty list, and it leaves the last child
      // unmatched: with children 4, 7, 9, node 7 gives 9 and node 9 gives CR_NO_SUCH_DEVNODE.
      for (std::size_t i = 0; i + 1 < parent->children.size(); ++i) {
        if (parent->children[i] == node) {
          *out = parent->children[i + 1];
          return CR_SUCCESS;
        }
      }
      return CR_NO_SUCH_DEVNODE;
    }
  }
  return CR_NO_SUCH_DEVNODE;
}

}  // namespace

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST node, ULONG flags) {
  // Unlike the relation calls, a failure here leaves both outputs as they were.
  if (status == nullptr || problem == nullptr) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  d::SnapshotPtr tree = d::Current();
  const d::Node* n = tree->Get(node);
  if (n == nullptr) return CR_NO_SUCH_DEVINST;
  *status = n->Status();
  *problem = n->Problem();
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Parent(PDEVINST out, DEVINST node, ULONG flags) {
  return Related(out, node, flags, Relation::kParent);
}
CONFIGRET CM_Get_Child(PDEVINST out, DEVINST node, ULONG flags) { return Related(out, node, flags, Relation::kChild); }
CONFIGRET CM_Get_Sibling(PDEVINST out, DEVINST node, ULONG flags) {
  return Related(out, node, flags, Relation::kSibling);
}

CONFIGRET CM_Get_Device_IDW(DEVINST node, PWCHAR buffer, ULONG length, ULONG flags) {
  if (buffer == nullptr) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  d::SnapshotPtr tree = d::Current();
  const d::Node* n = tree->Get(node);
  if (n == nullptr) return CR_NO_SUCH_DEVINST;
  const std::u16string& id = n->spec.instanceId;
  // The length counts characters, not bytes. For an id of 20 characters, 19 fails, 20 copies the
  // id without a terminator and 21 adds the zero.
  if (length < id.size()) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.data(), id.size() * sizeof(WCHAR));
  if (length > id.size()) buffer[id.size()] = 0;
  return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST out, DEVINSTID_W instanceId, ULONG flags) {
  if (out == nullptr) return CR_INVALID_POINTER;
  *out = 0;
  if (flags != CM_LOCATE_DEVNODE_NORMAL) return CR_INVALID_FLAG;
  d::SnapshotPtr tree = d::Current();
  // Null is tested first because the empty test reads the first character.
  if (instanceId == nullptr || *instanceId == 0) {
    *out = tree->root;
    return CR_SUCCESS;
  }
  const d::Node* n = tree->FindById(instanceId);
  if (n == nullptr) return CR_NO_SUCH_DEVNODE;
  *out = n->devinst;
  return CR_SUCCESS;
}

CONFIGRET CM_Request_Device_EjectW(DEVINST node, PPNP_VETO_TYPE vetoType, PWCHAR vetoName, ULONG nameLength,
                                   ULONG flags) {
  if (flags != 0) return CR_INVALID_FLAG;
  d::SnapshotPtr tree = d::Current();
  if (node == tree->root) return CR_INVALID_DEVNODE;
  if (tree->Get(node) == nullptr) return CR_NO_SUCH_DEVINST;
  if (!d::FakeInstalled()) return CR_FAILURE;
  // The snapshot does not hold the tree still, so the node may go between the lookup above and
  // this call; that is reported like a node that was gone from the start.
  if (!d::UnplugFake(node)) return CR_NO_SUCH_DEVINST;
  if (vetoType != nullptr) *vetoType = PNP_VetoTypeUnknown;
  if (vetoName != nullptr && nameLength > 0) vetoName[0] = 0;
  return CR_SUCCESS;
}
