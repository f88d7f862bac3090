package main

import (
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// The simulator's model makes each VM's CD-ROM drive for an IDE controller of its own, which
// the VM's default IDE controllers replace, and the drive lands on the SCSI controller at its
// disk's unit. placeCdroms moves every such drive to the second IDE channel's master (IDE 1:0),
// where ESXi puts a new VM's drive, under the key ESXi gives that slot.
func placeCdroms() {
	for _, e := range simulator.Map.All("VirtualMachine") {
		vm := e.(*simulator.VirtualMachine)
		devices := vm.Config.Hardware.Device
		var ide *types.VirtualIDEController
		for _, d := range devices {
			if c, ok := d.(*types.VirtualIDEController); ok && c.BusNumber == 1 {
				ide = c
			}
		}
		if ide == nil {
			continue
		}
		for _, d := range devices {
			cdrom, ok := d.(*types.VirtualCdrom)
			if !ok || cdrom.ControllerKey == ide.Key {
				continue
			}
			if from, ok := findController(devices, cdrom.ControllerKey); ok {
				from.Device = withoutKey(from.Device, cdrom.Key)
			}
			cdrom.Key = 3002
			cdrom.ControllerKey = ide.Key
			cdrom.UnitNumber = types.NewInt32(0)
			ide.Device = append(withoutKey(ide.Device, cdrom.Key), cdrom.Key)
		}
	}
}

func findController(devices []types.BaseVirtualDevice, key int32) (*types.VirtualController, bool) {
	for _, d := range devices {
		if c, ok := d.(types.BaseVirtualController); ok && d.GetVirtualDevice().Key == key {
			return c.GetVirtualController(), true
		}
	}
	return nil, false
}

func withoutKey(keys []int32, key int32) []int32 {
	var out []int32
	for _, k := range keys {
		if k != key {
			out = append(out, k)
		}
	}
	return out
}
