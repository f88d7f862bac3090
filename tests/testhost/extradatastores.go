package main

import (
	"fmt"
	"net/http"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// POST /testhost/datastores mounts three more datastores on every host, of the kinds the
// simulator lacks: an NFS share (host and path, no user), a VMFS volume on a solid-state disk
// and a local one that is no longer accessible. They hold no files and are left out of the
// start-up announcement, so tests that need none of them are unaffected.
func init() {
	controlHandlers["datastores"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, _ *http.Request) {
		for _, e := range simulator.Map.All("HostSystem") {
			addExtraDatastores(e.(*simulator.HostSystem))
		}
		w.WriteHeader(http.StatusNoContent)
	}}
}

const gib = int64(1) << 30

func addExtraDatastores(host *simulator.HostSystem) {
	for _, ds := range host.Datastore {
		if d, ok := simulator.Map.Get(ds).(*simulator.Datastore); ok && d.Name == "nfs-"+host.Self.Value {
			return
		}
	}
	var parent *types.ManagedObjectReference
	if len(host.Datastore) > 0 {
		if first, ok := simulator.Map.Get(host.Datastore[0]).(*simulator.Datastore); ok {
			parent = first.Parent
		}
	}
	add := func(suffix, fsType string, accessible bool, info types.BaseDatastoreInfo) {
		ds := &simulator.Datastore{}
		ds.Self = types.ManagedObjectReference{Type: "Datastore", Value: fmt.Sprintf("%s-%s", suffix, host.Self.Value)}
		ds.Name = ds.Self.Value
		ds.Parent = parent
		base := info.GetDatastoreInfo()
		base.Name = ds.Name
		base.Url = "ds:///vmfs/volumes/" + ds.Name + "/"
		base.MaxFileSize = 2 * 1024 * gib
		ds.Info = info
		ds.Summary = types.DatastoreSummary{
			Datastore:          &ds.Self,
			Name:               ds.Name,
			Url:                base.Url,
			Capacity:           100 * gib,
			FreeSpace:          40 * gib,
			Accessible:         accessible,
			MultipleHostAccess: types.NewBool(fsType != "VMFS"),
			Type:               fsType,
		}
		ds.Capability = types.DatastoreCapability{PerFileThinProvisioningSupported: fsType == "NFS"}
		ds.Host = []types.DatastoreHostMount{{Key: host.Self}}
		simulator.Map.Put(ds)
		host.Datastore = append(host.Datastore, ds.Self)
	}
	add("nfs", "NFS", true, &types.NasDatastoreInfo{Nas: &types.HostNasVolume{
		HostFileSystemVolume: types.HostFileSystemVolume{Type: "NFS", Name: "nfs"},
		RemoteHost:           "nas.example.test",
		RemotePath:           "/export/vms",
	}})
	add("vmfs", "VMFS", true, &types.VmfsDatastoreInfo{Vmfs: &types.HostVmfsVolume{
		HostFileSystemVolume: types.HostFileSystemVolume{Type: "VMFS", Name: "vmfs"},
		Version:              "5.61",
		MajorVersion:         5,
		Ssd:                  types.NewBool(true),
	}})
	add("gone", "VMFS", false, &types.LocalDatastoreInfo{Path: "/vmfs/volumes/gone"})
}
