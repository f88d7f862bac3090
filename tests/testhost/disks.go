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
// data file "name-flat.vmdk", which holds the disk's capacity of patterned data. A capacity
// above 0 (KiB) replaces the simulator's own.
func fillDisks(capacityKB int64) error {
	folders := datastoreFolders()
	for _, e := range simulator.Map.All("VirtualMachine") {
		vm := e.(*simulator.VirtualMachine)
		err := eachFlatDisk(vm.Config.Hardware.Device, func(disk *types.VirtualDisk, backing *types.VirtualDiskFlatVer2BackingInfo) error {
			if capacityKB > 0 {
				disk.CapacityInKB, disk.CapacityInBytes = capacityKB, capacityKB*1024
			}
			if disk.CapacityInBytes == 0 {
				disk.CapacityInBytes = disk.CapacityInKB * 1024
			}
			return writeDisk(folders, backing, disk.CapacityInBytes)
		})
		if err != nil {
			return err
		}
	}
	return nil
}

// eachFlatDisk calls fn for each disk with a flat-file backing, until fn fails.
func eachFlatDisk(devices []types.BaseVirtualDevice, fn func(*types.VirtualDisk, *types.VirtualDiskFlatVer2BackingInfo) error) error {
	for _, d := range devices {
		disk, ok := d.(*types.VirtualDisk)
		if !ok {
			continue
		}
		if backing, ok := disk.Backing.(*types.VirtualDiskFlatVer2BackingInfo); ok {
			if err := fn(disk, backing); err != nil {
				return err
			}
		}
	}
	return nil
}

func writeDisk(folders map[string]string, backing *types.VirtualDiskFlatVer2BackingInfo, capacity int64) error {
	name := backing.FileName
	local, err := localPath(folders, name)
	if err != nil {
		return err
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

	base := strings.TrimSuffix(filepath.Base(local), ".vmdk")
	if err := writePattern(filepath.Join(filepath.Dir(local), base+"-flat.vmdk"), capacity, sum[0]); err != nil {
		return err
	}
	descriptor := fmt.Sprintf("# Disk descriptor\ncapacity=%d\nadapter=lsilogic\nuuid=%s\nparent=\ndata=%s-flat.vmdk\n",
		capacity/512, libraryUuid, base)
	return os.WriteFile(local, []byte(descriptor), 0o644)
}

// writePattern writes a data file of capacity bytes of the disk's pattern, a piece at a time:
// a disk is larger than the host's memory.
func writePattern(name string, capacity int64, seed byte) error {
	f, err := os.OpenFile(name, os.O_WRONLY|os.O_CREATE|os.O_TRUNC, 0o644)
	if err != nil {
		return err
	}
	piece := make([]byte, scanPiece)
	for at := int64(0); at < capacity; at += int64(len(piece)) {
		if capacity-at < int64(len(piece)) {
			piece = piece[:capacity-at]
		}
		for i := range piece {
			n := at + int64(i)
			piece[i] = byte(n*7 + n/512 + int64(seed))
		}
		if _, err := f.Write(piece); err != nil {
			f.Close()
			return err
		}
	}
	return f.Close()
}
