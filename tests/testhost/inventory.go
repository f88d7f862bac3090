package main

import (
	"context"
	"fmt"
	"sort"

	"github.com/vmware/govmomi/object"
	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25"
	"github.com/vmware/govmomi/vim25/types"
)

// The simulator puts every VM straight into its datacenter's VM folder and powers all of them
// on. A vCenter's operators file VMs into folders (and keep some folders empty), and not every
// VM runs: shapeInventory gives the vCenter model that look, and trims the VMs to the count
// asked. VMs are taken in name order, so the same flags give the same inventory:
//
//	VM folder   Production/Web, Production/Database, Test, Templates (empty), the folder itself
//	VM i        in the i%4-th of: the datacenter's VM folder, Web, Database, Test
//	            powered on (i%3 == 0), powered off (1) or suspended (2)
//
// Each standalone host and each cluster has one root resource pool holding Model.Machine VMs.
func machinesPerPool(model *simulator.Model, vcenter bool, total int) int {
	pools := 1
	if vcenter {
		pools = model.Datacenter * (model.Host + model.Cluster)
	}
	return (total + pools - 1) / pools
}

func shapeInventory(service *simulator.Service, vcenter bool, total int) error {
	ctx := context.Background()
	c, err := vim25.NewClient(ctx, service)
	if err != nil {
		return err
	}
	var vms []*simulator.VirtualMachine
	for _, e := range simulator.Map.All("VirtualMachine") {
		vms = append(vms, e.(*simulator.VirtualMachine))
	}
	sort.Slice(vms, func(i, j int) bool { return vms[i].Name < vms[j].Name })
	if total > 0 && len(vms) > total {
		for _, vm := range vms[total:] {
			v := object.NewVirtualMachine(c, vm.Self)
			if err := powerTo(ctx, v, types.VirtualMachinePowerStatePoweredOff); err != nil {
				return err
			}
			if err := wait(ctx, v.Destroy); err != nil {
				return fmt.Errorf("removing %s: %v", vm.Name, err)
			}
		}
		vms = vms[:total]
	}
	if !vcenter {
		return nil
	}

	dcs := simulator.Map.All("Datacenter")
	if len(dcs) == 0 {
		return fmt.Errorf("the vCenter model has no datacenter")
	}
	dc := dcs[0].(*simulator.Datacenter)
	top := object.NewFolder(c, dc.VmFolder)
	production, err := top.CreateFolder(ctx, "Production")
	if err != nil {
		return err
	}
	web, err := production.CreateFolder(ctx, "Web")
	if err != nil {
		return err
	}
	database, err := production.CreateFolder(ctx, "Database")
	if err != nil {
		return err
	}
	test, err := top.CreateFolder(ctx, "Test")
	if err != nil {
		return err
	}
	if _, err := top.CreateFolder(ctx, "Templates"); err != nil {
		return err
	}

	homes := []*object.Folder{top, web, database, test}
	moves := make([][]types.ManagedObjectReference, len(homes))
	for i, vm := range vms {
		moves[i%len(homes)] = append(moves[i%len(homes)], vm.Self)
	}
	for k, list := range moves {
		if k == 0 || len(list) == 0 {
			continue
		}
		folder := homes[k]
		err := wait(ctx, func(ctx context.Context) (*object.Task, error) { return folder.MoveInto(ctx, list) })
		if err != nil {
			return fmt.Errorf("moving VMs into %s: %v", folder.Reference().Value, err)
		}
	}
	for i, vm := range vms {
		v := object.NewVirtualMachine(c, vm.Self)
		switch i % 3 {
		case 1:
			err = powerTo(ctx, v, types.VirtualMachinePowerStatePoweredOff)
		case 2:
			err = powerTo(ctx, v, types.VirtualMachinePowerStateSuspended)
		}
		if err != nil {
			return fmt.Errorf("powering %s: %v", vm.Name, err)
		}
	}
	return nil
}

func wait(ctx context.Context, start func(context.Context) (*object.Task, error)) error {
	task, err := start(ctx)
	if err != nil {
		return err
	}
	return task.Wait(ctx)
}

// powerTo brings a VM from whatever state it is in to off or suspended.
func powerTo(ctx context.Context, v *object.VirtualMachine, state types.VirtualMachinePowerState) error {
	current, err := v.PowerState(ctx)
	if err != nil {
		return err
	}
	if current == state {
		return nil
	}
	if state == types.VirtualMachinePowerStateSuspended {
		if current != types.VirtualMachinePowerStatePoweredOn {
			if err := wait(ctx, v.PowerOn); err != nil {
				return err
			}
		}
		return wait(ctx, v.Suspend)
	}
	return wait(ctx, v.PowerOff)
}
