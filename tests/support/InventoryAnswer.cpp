/*
 * Builds, as one string, the XML answer to an inventory query for a small made-up datacenter:
 * folders, one cluster, one host, datastores and resource pools. The small helpers nest into each
 * other: Ref makes a reference, Prop wraps a value as a named property, and Object joins
 * properties under an object's identity. The counts in AShape set how many references, datastores
 * and pools appear, while the identifiers are fixed or computed, so objects can refer to each
 * other by matching text.
 */
#include "tests/support/InventoryAnswer.h"

namespace {

// AElement is "val" when the reference is itself a property's value, and "ManagedObjectReference"
// when it is an item of an array. The texts go in unescaped, here and in the other helpers, so
// they must already be valid XML.
std::string Ref(const std::string& AElement, const std::string& AType, const std::string& AValue) {
  return "<" + AElement + " type=\"" + AType + "\" xsi:type=\"ManagedObjectReference\">" + AValue + "</" + AElement +
         ">";
}

std::string Prop(const std::string& AName, const std::string& AVal) {
  return "<propSet><name>" + AName + "</name>" + AVal + "</propSet>";
}

std::string NameProp(const std::string& AName) {
  return Prop("name", "<val xsi:type=\"xsd:string\">" + AName + "</val>");
}

std::string RefProp(const std::string& AName, const std::string& AType, const std::string& AValue) {
  return Prop(AName, Ref("val", AType, AValue));
}

std::string Object(const std::string& AType, const std::string& AValue, const std::string& AProps) {
  return "<objects><obj type=\"" + AType + "\">" + AValue + "</obj>" + AProps + "</objects>";
}

}  // namespace

std::string ReferencesInventoryAnswer(const TReferencesInventory& AShape) {
  std::string r = "<RetrievePropertiesExResponse xmlns=\"urn:vim25\"><returnval>";
  r += Object("Folder", "group-d1", NameProp("Datacenters"));
  r += Object("Datacenter", "datacenter-2",
              NameProp("DC0") + RefProp("parent", "Folder", "group-d1") + RefProp("vmFolder", "Folder", "group-v3"));
  r += Object("Folder", "group-v3", NameProp("vm") + RefProp("parent", "Datacenter", "datacenter-2"));
  r += Object("Folder", "group-h4", NameProp("host") + RefProp("parent", "Datacenter", "datacenter-2"));
  std::string hosts;
  // Every entry names the same host, so HostRefs lengthens the cluster's list without adding host
  // objects; 0 leaves an empty array.
  for (int i = 0; i < AShape.HostRefs; ++i) hosts += Ref("ManagedObjectReference", "HostSystem", "host-10");
  r += Object("ClusterComputeResource", "domain-c7",
              NameProp("Cluster") + RefProp("parent", "Folder", "group-h4") +
                  Prop("host", "<val xsi:type=\"ArrayOfManagedObjectReference\">" + hosts + "</val>") +
                  RefProp("environmentBrowser", "EnvironmentBrowser", "envbrowser-7"));
  std::string datastores;
  // The references cycle through the datastores that exist: with 3 datastores and 5 references
  // they name 20, 21, 22, 20, 21. Datastores must therefore be above zero whenever DatastoreRefs
  // is.
  for (int i = 0; i < AShape.DatastoreRefs; ++i)
    datastores += Ref("ManagedObjectReference", "Datastore", "datastore-" + std::to_string(20 + i % AShape.Datastores));
  r += Object(
      "HostSystem", "host-10",
      NameProp("esx-10") + RefProp("parent", "ClusterComputeResource", "domain-c7") +
          Prop("summary.hardware",
               "<val xsi:type=\"HostHardwareSummary\"><vendor>Vendor</vendor><model>Model</model>"
               "<uuid>4c4c4544-0000-0000-0000-000000000010</uuid><memorySize>68719476736</memorySize>"
               "<cpuModel>CPU</cpuModel><cpuMhz>2400</cpuMhz><numCpuPkgs>2</numCpuPkgs><numCpuCores>16</numCpuCores>"
               "<numCpuThreads>32</numCpuThreads><numNics>2</numNics><numHBAs>2</numHBAs></val>") +
          Prop("datastore", "<val xsi:type=\"ArrayOfManagedObjectReference\">" + datastores + "</val>"));
  for (int d = 0; d < AShape.Datastores; ++d) {
    // Numbering from 20 must match the host's references above, or they would name datastores that
    // the answer does not contain.
    const std::string id = std::to_string(20 + d);
    r += Object("Datastore", "datastore-" + id,
                NameProp("ds-" + id) + RefProp("parent", "Folder", "group-s5") +
                    Prop("summary", "<val xsi:type=\"DatastoreSummary\"><datastore type=\"Datastore\">datastore-" + id +
                                        "</datastore><name>ds-" + id + "</name><url>ds:///vmfs/volumes/" + id +
                                        "/</url><capacity>107374182400</capacity><freeSpace>42949672960</freeSpace>"
                                        "<accessible>true</accessible><multipleHostAccess>false</multipleHostAccess>"
                                        "<type>VMFS</type></val>"));
  }
  for (int p = 0; p < AShape.Pools; ++p) {
    // Pool 0 is the root, with a fixed identifier and the cluster as its parent. The others, such
    // as resgroup-101 named pool-1, all hang directly under it, so the tree is two levels deep
    // however many pools are asked for.
    const std::string id = p == 0 ? "resgroup-8" : "resgroup-" + std::to_string(100 + p);
    const std::string name = p == 0 ? "Resources" : "pool-" + std::to_string(p);
    r += Object("ResourcePool", id,
                NameProp(name) +
                    (p == 0 ? RefProp("parent", "ClusterComputeResource", "domain-c7")
                            : RefProp("parent", "ResourcePool", "resgroup-8")) +
                    RefProp("owner", "ClusterComputeResource", "domain-c7") +
                    Prop("summary", "<val xsi:type=\"ResourcePoolSummary\"><name>" + name + "</name></val>"));
  }
  return r + "</returnval></RetrievePropertiesExResponse>";
}
