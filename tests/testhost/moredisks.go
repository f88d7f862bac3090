package main

import (
	"context"
	"fmt"
	"path"

	"github.com/vmware/govmomi/object"
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25"
	"github.com/vmware/govmomi/vim25/types"
)

// The simulator gives each VM one disk. With -disks N each VM has N: the added ones lie beside
// its first ("disk2.vmdk", ...), on the same SCSI controller, of the first one's capacity, and
// get their data from fillDisks like the first.
func addDisks(service *simulator.Service, count int) error {
	if count <= 1 {
		return nil
	}
	ctx := context.Background()
	c, err := vim25.NewClient(ctx, service)
	if err != nil {
		return err
	}
	for _, e := range simulator.Map.All("VirtualMachine") {
		vm := e.(*simulator.VirtualMachine)
		devices := object.VirtualDeviceList(vm.Config.Hardware.Device)
		disks := devices.SelectByType((*types.VirtualDisk)(nil))
		if len(disks) == 0 {
			continue
		}
		first := disks[0].(*types.VirtualDisk)
		backing, ok := first.Backing.(*types.VirtualDiskFlatVer2BackingInfo)
		if !ok {
			continue
		}
		controller, ok := devices.FindByKey(first.ControllerKey).(types.BaseVirtualController)
		if !ok {
			return fmt.Errorf("%s: the first disk has no controller", vm.Name)
		}
		folder := path.Dir(backing.FileName)
		v := object.NewVirtualMachine(c, vm.Self)
		for i := len(disks) + 1; i <= count; i++ {
			disk := devices.CreateDisk(controller, types.ManagedObjectReference{}, fmt.Sprintf("%s/disk%d.vmdk", folder, i))
			disk.CapacityInKB = first.CapacityInKB
			if err := v.AddDevice(ctx, disk); err != nil {
				return fmt.Errorf("adding a disk to %s: %v", vm.Name, err)
			}
			devices = object.VirtualDeviceList(vm.Config.Hardware.Device)
		}
	}
	return nil
}
