/*
 * BuildResourcePoolTree makes the server's node, and AddNode adds each top object's subtree depth
 * first along FirstChild and Sibling. One set of seen objects serves the whole build, so an object
 * linked from two places shows only where it is met first.
 */
#include "wizards/model/ResourcePoolTree.h"

#include <unordered_set>

#include "foundation/TextUtils.h"
#include "wizards/model/VMSelection.h"

namespace {

// Every object appears once at most, so links that loop end the walk.
void AddNode(TObjContentInfo* AObj, std::vector<TRPTreeNode>& AInto, int ADepth,
             std::unordered_set<const TObjContentInfo*>& ASeen) {
  // The insert runs first, so virtual machines and objects that are too deep count as seen too.
  // Top objects have depth 1, so depth 64 is the last one shown.
  if (!ASeen.insert(AObj).second || ADepth > kMaxResourcePoolTreeDepth || AObj->PVMI) return;
  TRPTreeNode n;
  n.Text = AObj->Name();
  n.Obj = AObj;
  ResourcePoolNodeImages(AObj->ObjType(), n.Image, n.ExpandedImage);
  // A sibling already seen ends the row instead of being skipped, which stops a ring of siblings.
  for (TObjContentInfo* c = AObj->FirstChild; c && !ASeen.count(c); c = c->Sibling)
    AddNode(c, n.Children, ADepth + 1, ASeen);
  AInto.push_back(std::move(n));
}

}  // namespace

void ResourcePoolNodeImages(const std::string& AType, int& AImage, int& AExpandedImage) {
  // Set first, so a type matched by no branch still has a picture.
  AImage = AExpandedImage = wiUnknownType;
  if (SameTextAscii(AType, "Folder")) {
    AImage = wiFolderClosed;
    AExpandedImage = wiFolderOpened;
  } else if (SameTextAscii(AType, "Datacenter")) {
    AImage = AExpandedImage = wiDatacenter;
  } else if (SameTextAscii(AType, "ResourcePool")) {
    AImage = AExpandedImage = wiResourcePool;
  } else if (SameTextAscii(AType, "ComputeResource")) {
    AImage = AExpandedImage = wiComputeRes;
  }
}

TRPTreeNode BuildResourcePoolTree(const std::string& ARootText, const TObjContentInfoList& AList) {
  TRPTreeNode root;
  root.Text = ARootText;
  root.Image = root.ExpandedImage = wiHost;
  std::unordered_set<const TObjContentInfo*> seen;
  for (const auto& o : AList)
    if (o->Level == 0) AddNode(o.get(), root.Children, 1, seen);
  return root;
}
