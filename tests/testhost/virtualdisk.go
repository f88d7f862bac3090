package main

import (
	"crypto/md5"
	"fmt"
	"os"
	"path/filepath"
	"strings"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// New disks as ESXi makes them. The simulator creates "name.vmdk" and "name-flat.vmdk" empty
// and takes any adapter and disk type. Here CreateVirtualDisk_Task refuses what ESXi's
// enumerations do not hold, and every new disk (also one CreateVM_Task creates with its VM)
// gets a descriptor in the disk library stand-in's layout: its capacity, the adapter and disk
// type asked for, and a flat data file sized sparse to the capacity, so tests read back what
// the host was given.

var diskAdapterTypes = map[string]bool{"ide": true, "busLogic": true, "lsiLogic": true}

var diskTypes = map[string]bool{
	"preallocated": true, "thin": true, "seSparse": true, "rdm": true, "rdmp": true, "raw": true,
	"delta": true, "sparse2Gb": true, "thick2Gb": true, "eagerZeroedThick": true,
	"sparseMonolithic": true, "flatMonolithic": true, "thick": true,
}

type virtualDiskManager struct {
	*simulator.VirtualDiskManager
}

func (m *virtualDiskManager) CreateVirtualDiskTask(_ *simulator.Context, req *types.CreateVirtualDisk_Task) soap.HasFault {
	task := simulator.CreateTask(m, "createVirtualDisk", func(*simulator.Task) (types.AnyType, types.BaseMethodFault) {
		spec, ok := req.Spec.(*types.FileBackedVirtualDiskSpec)
		switch {
		case !ok:
			return nil, &types.InvalidArgument{InvalidProperty: "spec"}
		case !diskAdapterTypes[spec.AdapterType]:
			return nil, &types.InvalidArgument{InvalidProperty: "spec.adapterType"}
		case !diskTypes[spec.DiskType]:
			return nil, &types.InvalidArgument{InvalidProperty: "spec.diskType"}
		case spec.CapacityKb <= 0:
			return nil, &types.InvalidArgument{InvalidProperty: "spec.capacityKb"}
		}
		local, ok := datastoreFolder(req.Name)
		if !ok || !strings.HasSuffix(local, ".vmdk") {
			return nil, &types.InvalidDatastorePath{DatastorePath: req.Name}
		}
		if _, err := os.Stat(filepath.Dir(local)); err != nil {
			return nil, &types.FileNotFound{FileFault: types.FileFault{File: req.Name}}
		}
		if _, err := os.Stat(local); err == nil {
			return nil, &types.FileAlreadyExists{FileFault: types.FileFault{File: req.Name}}
		}
		if err := writeNewDisk(local, req.Name, spec.CapacityKb*1024, spec.AdapterType, spec.DiskType); err != nil {
			return nil, &types.CannotCreateFile{FileFault: types.FileFault{File: req.Name}}
		}
		return req.Name, nil
	})
	return &methods.CreateVirtualDisk_TaskBody{Res: &types.CreateVirtualDisk_TaskResponse{Returnval: task.Run()}}
}

// useVirtualDiskManager puts the wrapper in place of the simulator's disk manager.
func useVirtualDiskManager() {
	if vdm, ok := simulator.Map.VirtualDiskManager().(*simulator.VirtualDiskManager); ok {
		simulator.Map.Put(&virtualDiskManager{vdm})
	}
}

// writeNewDisk writes the descriptor local (for the datastore path name) and its empty flat
// data file of capacity bytes.
func writeNewDisk(local, name string, capacity int64, adapter, diskType string) error {
	base := strings.TrimSuffix(filepath.Base(local), ".vmdk")
	flat := filepath.Join(filepath.Dir(local), base+"-flat.vmdk")
	f, err := os.OpenFile(flat, os.O_RDWR|os.O_CREATE|os.O_TRUNC, 0o644)
	if err != nil {
		return err
	}
	if err := f.Truncate(capacity); err != nil {
		f.Close()
		return err
	}
	if err := f.Close(); err != nil {
		return err
	}
	sum := md5.Sum([]byte(name))
	uuid := strings.TrimSpace(fmt.Sprintf("% x-% x", sum[:8], sum[8:]))
	descriptor := fmt.Sprintf("# Disk descriptor\ncapacity=%d\nadapter=%s\ndiskType=%s\nuuid=%s\nparent=\ndata=%s-flat.vmdk\n",
		capacity/512, adapter, diskType, uuid, base)
	return os.WriteFile(local, []byte(descriptor), 0o644)
}

// A VM's disks that CreateVM_Task created (left empty by the simulator) get their descriptor
// once the task has ended: the adapter of the controller each sits on and the provisioning of
// its backing.
func init() {
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		if op != "CreateVM_Task" {
			return answer
		}
		ref := types.ManagedObjectReference{Type: "Task", Value: elementText(answer, "returnval")}
		task, ok := simulator.Map.Get(ref).(*simulator.Task)
		if !ok {
			return answer
		}
		var vmRef types.ManagedObjectReference
		simulator.Map.WithLock(task, func() {
			if r, isRef := task.Info.Result.(types.ManagedObjectReference); isRef && task.Info.State == types.TaskInfoStateSuccess {
				vmRef = r
			}
		})
		vm, ok := simulator.Map.Get(vmRef).(*simulator.VirtualMachine)
		if !ok {
			return answer
		}
		simulator.Map.WithLock(vm, func() { describeCreatedDisks(vm.Config.Hardware.Device) })
		return answer
	})
}

func describeCreatedDisks(devices []types.BaseVirtualDevice) {
	for _, d := range devices {
		disk, ok := d.(*types.VirtualDisk)
		if !ok {
			continue
		}
		backing, ok := disk.Backing.(types.BaseVirtualDeviceFileBackingInfo)
		if !ok {
			continue
		}
		name := backing.GetVirtualDeviceFileBackingInfo().FileName
		local, ok := datastoreFolder(name)
		if !ok {
			continue
		}
		if info, err := os.Stat(local); err != nil || info.Size() != 0 {
			continue // attached, not created
		}
		diskType := "thick"
		if flat, isFlat := disk.Backing.(*types.VirtualDiskFlatVer2BackingInfo); isFlat {
			if flat.ThinProvisioned != nil && *flat.ThinProvisioned {
				diskType = "thin"
			} else if flat.EagerlyScrub != nil && *flat.EagerlyScrub {
				diskType = "eagerZeroedThick"
			}
		}
		if err := writeNewDisk(local, name, disk.CapacityInKB*1024, controllerAdapter(devices, disk.ControllerKey), diskType); err != nil {
			fmt.Fprintf(os.Stderr, "testhost: disk %s: %v\n", name, err)
		}
	}
}

// controllerAdapter is the adapter type ESXi writes into a disk's descriptor for its controller.
func controllerAdapter(devices []types.BaseVirtualDevice, key int32) string {
	for _, d := range devices {
		if d.GetVirtualDevice().Key != key {
			continue
		}
		switch d.(type) {
		case *types.VirtualIDEController:
			return "ide"
		case *types.VirtualBusLogicController:
			return "busLogic"
		}
	}
	return "lsiLogic"
}
