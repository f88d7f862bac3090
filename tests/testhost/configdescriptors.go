package main

import (
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// A host lists one configuration-option descriptor per hardware version it can create, and
// each version offers its own disk provisionings. The simulator lists one version and no disk
// options; these versions stand for an older and a newer host generation.
type hardwareVersion struct {
	key   string
	thin  *bool // nil: the backing option has no thinProvisioned option
	scrub *bool // nil: no eagerlyScrub option
	flat2 bool  // a flat version-2 backing is offered at all
}

var hardwareVersions = []hardwareVersion{
	{key: "vmx-04"},
	{key: "vmx-07", thin: types.NewBool(true), flat2: true},
	{key: "vmx-08", thin: types.NewBool(false), scrub: types.NewBool(true), flat2: true},
	{key: "vmx-10", thin: types.NewBool(true), scrub: types.NewBool(true), flat2: true},
}

func (b *environmentBrowser) QueryConfigOptionDescriptor(ctx *simulator.Context, req *types.QueryConfigOptionDescriptor) soap.HasFault {
	body := b.EnvironmentBrowser.QueryConfigOptionDescriptor(ctx, req)
	r, ok := body.(*methods.QueryConfigOptionDescriptorBody)
	if !ok || r.Res == nil || len(r.Res.Returnval) == 0 {
		return body
	}
	template := r.Res.Returnval[0]
	var list []types.VirtualMachineConfigOptionDescriptor
	for _, v := range hardwareVersions {
		d := template
		d.Key, d.Description = v.key, v.key
		list = append(list, d)
	}
	r.Res.Returnval = list
	return body
}

// versionOption is the option of a listed hardware version; nil for any other key.
func versionOption(key string) *types.VirtualMachineConfigOption {
	for _, v := range hardwareVersions {
		if v.key != key {
			continue
		}
		opt := &types.VirtualMachineConfigOption{Version: v.key, Description: v.key}
		disk := &types.VirtualDiskOption{}
		disk.Type = "VirtualDisk"
		if v.flat2 {
			flat := &types.VirtualDiskFlatVer2BackingOption{}
			flat.Type = "VirtualDiskFlatVer2BackingInfo"
			if v.thin != nil {
				flat.ThinProvisioned = &types.BoolOption{Supported: *v.thin}
			}
			if v.scrub != nil {
				flat.EagerlyScrub = &types.BoolOption{Supported: *v.scrub}
			}
			disk.BackingOption = append(disk.BackingOption, flat)
		} else {
			sparse := &types.VirtualDiskSparseVer2BackingOption{}
			sparse.Type = "VirtualDiskSparseVer2BackingInfo"
			disk.BackingOption = append(disk.BackingOption, sparse)
		}
		opt.HardwareOptions.VirtualDeviceOption = []types.BaseVirtualDeviceOption{disk}
		return opt
	}
	return nil
}
