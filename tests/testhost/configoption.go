package main

import (
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// ESXi's option for new VMs lists, among its device options, the backings a virtual disk may
// have, and clients pick a new disk's backing from them. The simulator's option lists no device
// options; environmentBrowser adds the disk's, as a current host offers them: flat files thin
// or eagerly zeroed on request.
type environmentBrowser struct {
	*simulator.EnvironmentBrowser
}

func (b *environmentBrowser) QueryConfigOption(req *types.QueryConfigOption) soap.HasFault {
	if opt := versionOption(req.Key); opt != nil {
		return &methods.QueryConfigOptionBody{Res: &types.QueryConfigOptionResponse{Returnval: opt}}
	}
	body := b.EnvironmentBrowser.QueryConfigOption(req)
	if r, ok := body.(*methods.QueryConfigOptionBody); ok && r.Res != nil && r.Res.Returnval != nil {
		addDiskOption(r.Res.Returnval)
	}
	return body
}

func (b *environmentBrowser) QueryConfigOptionEx(req *types.QueryConfigOptionEx) soap.HasFault {
	body := b.EnvironmentBrowser.QueryConfigOptionEx(req)
	if r, ok := body.(*methods.QueryConfigOptionExBody); ok && r.Res != nil && r.Res.Returnval != nil {
		addDiskOption(r.Res.Returnval)
	}
	return body
}

func addDiskOption(opt *types.VirtualMachineConfigOption) {
	backing := func(infoType string) types.VirtualDeviceFileBackingOption {
		return types.VirtualDeviceFileBackingOption{VirtualDeviceBackingOption: types.VirtualDeviceBackingOption{Type: infoType}}
	}
	disk := &types.VirtualDiskOption{}
	disk.Type = "VirtualDisk"
	disk.BackingOption = []types.BaseVirtualDeviceBackingOption{
		&types.VirtualDiskFlatVer2BackingOption{
			VirtualDeviceFileBackingOption: backing("VirtualDiskFlatVer2BackingInfo"),
			ThinProvisioned:                &types.BoolOption{Supported: true},
			EagerlyScrub:                   &types.BoolOption{Supported: true},
		},
		&types.VirtualDiskSeSparseBackingOption{VirtualDeviceFileBackingOption: backing("VirtualDiskSeSparseBackingInfo")},
		&types.VirtualDiskRawDiskMappingVer1BackingOption{VirtualDeviceDeviceBackingOption: types.VirtualDeviceDeviceBackingOption{
			VirtualDeviceBackingOption: types.VirtualDeviceBackingOption{Type: "VirtualDiskRawDiskMappingVer1BackingInfo"}}},
	}
	opt.HardwareOptions.VirtualDeviceOption = append(opt.HardwareOptions.VirtualDeviceOption, disk)
}

// useEnvironmentBrowsers puts the wrapper in place of each compute resource's browser.
func useEnvironmentBrowsers() {
	for _, kind := range []string{"ComputeResource", "ClusterComputeResource"} {
		for _, e := range simulator.Map.All(kind) {
			var ref *types.ManagedObjectReference
			switch cr := e.(type) {
			case *mo.ComputeResource:
				ref = cr.EnvironmentBrowser
			case *simulator.ClusterComputeResource:
				ref = cr.EnvironmentBrowser
			}
			if ref == nil {
				continue
			}
			if b, ok := simulator.Map.Get(*ref).(*simulator.EnvironmentBrowser); ok {
				simulator.Map.Put(&environmentBrowser{b})
			}
		}
	}
}
