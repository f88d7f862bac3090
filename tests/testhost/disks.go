package main

import (
	"crypto/md5"
	"fmt"
	"os"
	"path/filepath"
	"strings"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// The simulator leaves a VM's disk files empty and its backings without a uuid. An ESXi disk
// has both: each disk gets a uuid fixed by its file name, and its files become what the
// program's disk library reads: a descriptor "name.vmdk" of key=value lines naming the flat
// data file "name-flat.vmdk", which holds the disk's capacity of patterned data.
func fillDisks() error {
	folders := map[string]string{}
	for _, e := range simulator.Map.All("Datastore") {
		ds := e.(*simulator.Datastore)
		folders[ds.Name] = ds.Info.GetDatastoreInfo().Url
	}
	for _, e := range simulator.Map.All("VirtualMachine") {
		vm := e.(*simulator.VirtualMachine)
		for _, d := range vm.Config.Hardware.Device {
			disk, ok := d.(*types.VirtualDisk)
			if !ok {
				continue
			}
			backing, ok := disk.Backing.(*types.VirtualDiskFlatVer2BackingInfo)
			if !ok {
				continue
			}
			if disk.CapacityInBytes == 0 {
				disk.CapacityInBytes = disk.CapacityInKB * 1024
			}
			if err := writeDisk(folders, backing, disk.CapacityInBytes); err != nil {
				return err
			}
		}
	}
	return nil
}

func writeDisk(folders map[string]string, backing *types.VirtualDiskFlatVer2BackingInfo, capacity int64) error {
	name := backing.FileName
	open := strings.Index(name, "[")
	close := strings.Index(name, "]")
	if open != 0 || close < 0 {
		return fmt.Errorf("disk file %q is not a datastore path", name)
	}
	folder, ok := folders[name[1:close]]
	if !ok {
		return fmt.Errorf("disk file %q names an unknown datastore", name)
	}
	sum := md5.Sum([]byte(name))
	if backing.Uuid == "" {
		backing.Uuid = fmt.Sprintf("6000C29%x-%x-%x-%x-%x", sum[0]&0xF, sum[1:3], sum[3:5], sum[5:7], sum[7:13])
	}
	hex := strings.ReplaceAll(backing.Uuid, "-", "")
	var spaced []string
	for i := 0; i+1 < len(hex); i += 2 {
		spaced = append(spaced, hex[i:i+2])
	}
	libraryUuid := strings.Join(spaced[:8], " ") + "-" + strings.Join(spaced[8:], " ")

	local := filepath.Join(folder, strings.TrimSpace(name[close+1:]))
	base := strings.TrimSuffix(filepath.Base(local), ".vmdk")
	data := make([]byte, capacity)
	for i := range data {
		data[i] = byte(int64(i)*7 + int64(i)/512 + int64(sum[0]))
	}
	if err := os.WriteFile(filepath.Join(filepath.Dir(local), base+"-flat.vmdk"), data, 0o644); err != nil {
		return err
	}
	descriptor := fmt.Sprintf("# Disk descriptor\ncapacity=%d\nadapter=lsilogic\nuuid=%s\nparent=\ndata=%s-flat.vmdk\n",
		capacity/512, libraryUuid, base)
	return os.WriteFile(local, []byte(descriptor), 0o644)
}
