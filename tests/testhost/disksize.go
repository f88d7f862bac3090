package main

import (
	"net/http"
	"strconv"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// "disksize?kb=N" gives every VM disk a capacity of N KiB with fresh patterned data, as if
// the disks had been created at that size (any snapshot taken before is out of date).
func init() {
	controlHandlers["disksize"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		kb, err := strconv.ParseInt(r.URL.Query().Get("kb"), 10, 64)
		if err != nil || kb <= 0 {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		folders := datastoreFolders()
		for _, e := range simulator.Map.All("VirtualMachine") {
			vm := e.(*simulator.VirtualMachine)
			simulator.Map.WithLock(vm, func() {
				err = eachFlatDisk(vm.Config.Hardware.Device, func(disk *types.VirtualDisk, backing *types.VirtualDiskFlatVer2BackingInfo) error {
					disk.CapacityInKB, disk.CapacityInBytes = kb, kb*1024
					return writeDisk(folders, backing, kb*1024)
				})
			})
			if err != nil {
				http.Error(w, err.Error(), http.StatusInternalServerError)
				return
			}
		}
		w.WriteHeader(http.StatusNoContent)
	}}
}
