package main

import (
	"net/http"
	"strconv"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// POST /testhost/resizedisk?vm=VALUE&bytes=N gives every disk of that VM a capacity of N bytes
// (a multiple of 1024), in the host's configuration and in its files, which are rewritten with
// patterned data. For benchmarks that need a disk larger than the simulator's.
func init() {
	controlHandlers["resizedisk"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		n, err := strconv.ParseInt(r.URL.Query().Get("bytes"), 10, 64)
		if err != nil || n <= 0 || n%1024 != 0 {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		ref := types.ManagedObjectReference{Type: "VirtualMachine", Value: r.URL.Query().Get("vm")}
		vm, ok := simulator.Map.Get(ref).(*simulator.VirtualMachine)
		if !ok {
			w.WriteHeader(http.StatusNotFound)
			return
		}
		folders := datastoreFolders()
		err = eachFlatDisk(vm.Config.Hardware.Device, func(disk *types.VirtualDisk, backing *types.VirtualDiskFlatVer2BackingInfo) error {
			disk.CapacityInKB = n / 1024
			disk.CapacityInBytes = n
			return writeDisk(folders, backing, n)
		})
		if err != nil {
			w.WriteHeader(http.StatusInternalServerError)
			_, _ = w.Write([]byte(err.Error()))
			return
		}
		w.WriteHeader(http.StatusNoContent)
	}}
}
