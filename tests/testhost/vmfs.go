package main

import (
	"crypto/md5"
	"fmt"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// The simulator's datastores are "local" ones of type OTHER, the kind hosted products keep in
// a folder; ESXi 6.5 keeps VMs on VMFS 6 volumes. vmfsDatastores describes each of the model's
// datastores as such a volume: a local disk's, or a shared LUN's when more than one host
// mounts it. Its url stays the folder the simulator keeps its files in.
func vmfsDatastores() {
	for _, e := range simulator.Map.All("Datastore") {
		ds := e.(*simulator.Datastore)
		local, ok := ds.Info.(*types.LocalDatastoreInfo)
		if !ok {
			continue
		}
		shared := len(ds.Host) > 1
		sum := md5.Sum([]byte(ds.Name))
		info := &types.VmfsDatastoreInfo{DatastoreInfo: local.DatastoreInfo}
		// The largest file VMFS 6 holds, 62 TiB.
		info.MaxFileSize = 62 << 40
		info.MaxVirtualDiskCapacity = info.MaxFileSize
		info.Vmfs = &types.HostVmfsVolume{
			HostFileSystemVolume: types.HostFileSystemVolume{Type: "VMFS", Name: ds.Name, Capacity: ds.Summary.Capacity},
			BlockSizeMb:          1,
			BlockSize:            1024,
			MaxBlocks:            64 << 20, // 64 TiB in 1 MiB blocks
			MajorVersion:         6,
			Version:              "6.81",
			Uuid:                 fmt.Sprintf("%x-%x-%x-%x", sum[0:4], sum[4:8], sum[8:10], sum[10:16]),
			Extent:               []types.HostScsiDiskPartition{{DiskName: fmt.Sprintf("naa.6000c29%x", sum[:12]), Partition: 1}},
			VmfsUpgradable:       false,
			Ssd:                  types.NewBool(false),
			Local:                types.NewBool(!shared),
		}
		ds.Info = info
		ds.Summary.Type = "VMFS"
		ds.Summary.MultipleHostAccess = types.NewBool(shared)
	}
}
