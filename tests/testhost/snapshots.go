package main

import (
	"fmt"
	"io"
	"os"
	"path/filepath"
	"reflect"
	"strings"
	"time"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/mo"
	"github.com/vmware/govmomi/vim25/types"
)

// snapshotDisks makes a snapshot behave as on ESXi. The simulator copies only the VM's config
// record into the snapshot, so both share their device objects; here the snapshot gets its own
// devices, its disks keep their file names and their data is frozen: a copy of each data file,
// named in the descriptor for that snapshot ("frozen.<snapshot>="). The live VM then writes
// through a new delta descriptor whose parent is that disk. The frozen copies stay after the
// snapshot is removed, as the next incremental backup still asks about that state.
type snapshotDisks struct{}

func (snapshotDisks) Reference() types.ManagedObjectReference {
	return types.ManagedObjectReference{Type: "TestHostSnapshotDisks", Value: "snapshot-disks"}
}

func (snapshotDisks) UpdateObject(mo.Reference, []types.PropertyChange) {}
func (snapshotDisks) RemoveObject(types.ManagedObjectReference)         {}

func (snapshotDisks) PutObject(item mo.Reference) {
	snapshot, ok := item.(*simulator.VirtualMachineSnapshot)
	if !ok || snapshot.Config.Hardware.Device == nil {
		return
	}
	vm, ok := simulator.Map.Get(snapshot.Vm).(*simulator.VirtualMachine)
	if !ok {
		return
	}
	snapshot.Config.Hardware.Device = copyDevices(snapshot.Config.Hardware.Device)
	// Each snapshot advances the disks' change ids (see changedareas.go).
	_ = eachFlatDisk(snapshot.Config.Hardware.Device, func(_ *types.VirtualDisk, backing *types.VirtualDiskFlatVer2BackingInfo) error {
		backing.ChangeId = changeID(backing.Uuid, snapshot.Self.Value)
		return nil
	})
	defer countHostWork(time.Now())
	folders := datastoreFolders()
	_ = eachFlatDisk(vm.Config.Hardware.Device, func(_ *types.VirtualDisk, backing *types.VirtualDiskFlatVer2BackingInfo) error {
		backing.ChangeId = changeID(backing.Uuid, snapshot.Self.Value)
		if err := freezeDisk(folders, snapshot.Self.Value, backing); err != nil {
			fmt.Fprintf(os.Stderr, "testhost: snapshot %s: %v\n", snapshot.Self.Value, err)
		}
		return nil
	})
}

// copyDevices copies each device record, and a disk's backing with it.
func copyDevices(devices []types.BaseVirtualDevice) []types.BaseVirtualDevice {
	out := make([]types.BaseVirtualDevice, 0, len(devices))
	for _, d := range devices {
		v := reflect.ValueOf(d)
		if v.Kind() != reflect.Ptr {
			out = append(out, d)
			continue
		}
		c := reflect.New(v.Elem().Type())
		c.Elem().Set(v.Elem())
		copied := c.Interface().(types.BaseVirtualDevice)
		if disk, ok := copied.(*types.VirtualDisk); ok {
			if b, ok := disk.Backing.(*types.VirtualDiskFlatVer2BackingInfo); ok {
				nb := *b
				disk.Backing = &nb
			}
		}
		out = append(out, copied)
	}
	return out
}

func datastoreFolders() map[string]string {
	folders := map[string]string{}
	for _, e := range simulator.Map.All("Datastore") {
		ds := e.(*simulator.Datastore)
		folders[ds.Name] = ds.Info.GetDatastoreInfo().Url
	}
	return folders
}

// localPath is where a "[datastore] folder/name.vmdk" lies on this machine.
func localPath(folders map[string]string, name string) (string, error) {
	close := strings.Index(name, "]")
	if !strings.HasPrefix(name, "[") || close < 0 {
		return "", fmt.Errorf("disk file %q is not a datastore path", name)
	}
	folder, ok := folders[name[1:close]]
	if !ok {
		return "", fmt.Errorf("disk file %q names an unknown datastore", name)
	}
	return filepath.Join(folder, strings.TrimSpace(name[close+1:])), nil
}

// descriptorValue is one key's value in a disk descriptor.
func descriptorValue(text, key string) string {
	for _, line := range strings.Split(text, "\n") {
		if strings.HasPrefix(line, key+"=") {
			return strings.TrimSpace(line[len(key)+1:])
		}
	}
	return ""
}

func freezeDisk(folders map[string]string, snapshot string, live *types.VirtualDiskFlatVer2BackingInfo) error {
	local, err := localPath(folders, live.FileName)
	if err != nil {
		return err
	}
	text, err := os.ReadFile(local)
	if err != nil {
		return err
	}
	dir := filepath.Dir(local)
	data := descriptorValue(string(text), "data")
	frozen := strings.TrimSuffix(filepath.Base(local), ".vmdk") + "-" + snapshot + "-flat.vmdk"
	if err := copyFile(filepath.Join(dir, data), filepath.Join(dir, frozen)); err != nil {
		return err
	}
	if err := os.WriteFile(local, []byte(string(text)+"frozen."+snapshot+"="+frozen+"\n"), 0o644); err != nil {
		return err
	}

	// The live disk moves to a delta on top of the snapshot's disk.
	parent := *live
	base := strings.TrimSuffix(live.FileName, ".vmdk")
	if i := strings.LastIndex(base, "-"); i >= 0 && len(base)-i == 7 && strings.Trim(base[i+1:], "0123456789") == "" {
		base = base[:i]
	}
	var delta string
	for n := 1; ; n++ {
		delta = fmt.Sprintf("%s-%06d.vmdk", base, n)
		deltaLocal, err := localPath(folders, delta)
		if err != nil {
			return err
		}
		if _, err := os.Stat(deltaLocal); os.IsNotExist(err) {
			descriptor := fmt.Sprintf("# Disk descriptor\ncapacity=%s\nadapter=%s\nuuid=%s\nparent=%s\ndata=%s\n",
				descriptorValue(string(text), "capacity"), descriptorValue(string(text), "adapter"),
				descriptorValue(string(text), "uuid"), filepath.Base(local), data)
			if err := os.WriteFile(deltaLocal, []byte(descriptor), 0o644); err != nil {
				return err
			}
			break
		}
	}
	live.FileName = delta
	live.Parent = &parent
	return nil
}

func copyFile(from, to string) error {
	in, err := os.Open(from)
	if err != nil {
		return err
	}
	defer in.Close()
	out, err := os.Create(to)
	if err != nil {
		return err
	}
	if _, err := io.Copy(out, in); err != nil {
		out.Close()
		return err
	}
	return out.Close()
}
