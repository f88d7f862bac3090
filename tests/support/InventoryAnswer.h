#pragma once
// Inventory answers written out as a host would send them, for shapes the test host's model
// cannot hold: one datastore, host and compute resource named many times over.
#include <string>

// One datacenter with one cluster (environment browser "envbrowser-7") of one host that lists
// ADatastores datastores ("datastore-20"...; "ds-N", accessible, 100 GiB, 40 GiB free)
// ADatastoreRefs times in turn; the cluster lists its host AHostRefs times; APools resource
// pools of the cluster (its root pool "Resources" and pools "pool-N" below it).
struct TReferencesInventory {
  int Datastores = 1;
  int DatastoreRefs = 1;
  int HostRefs = 1;
  int Pools = 1;
};

// The elements of the SOAP body answering the inventory's RetrievePropertiesEx.
std::string ReferencesInventoryAnswer(const TReferencesInventory& AShape);
